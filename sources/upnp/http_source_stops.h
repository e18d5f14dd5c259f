#pragma once

#include <chrono>

// GStreamer 1.22's HTTP source (souphttpsrc, on libsoup 3.2) cancels its request in flight whenever it is
// stopped or flushed. A cancel that lands just as the answer arrives leaves the answer's stream to libsoup's
// task, and freeing that task on the source's session thread reads through the I/O that is gone: the process
// dies. So in this process a stop or flush of that source first lets a request in flight get its answer, for
// at most `bound`, and only then cancels: a read of the body may still be cut short, which is safe. What is
// not seen here is a request that the source sends again inside a read, after a server cut the body short.

namespace orvik::upnp {

// Call it once, before the first pipeline exists. Other processes are untouched.
void LetHttpRequestsFinishBeforeStops(std::chrono::milliseconds bound);

}  // namespace orvik::upnp
