#pragma once

namespace orvik {

// Names the calling thread (the kernel keeps 15 characters). A failure is logged.
void SetThreadName(const char* name);

// Adds to the calling thread's nice value. Without the privilege that is logged and nothing changes.
void NiceThread(int increment);

}  // namespace orvik
