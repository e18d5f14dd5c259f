#pragma once

#include "airplay/support/base/bytes.h"
#include "airplay/support/base/status.h"

namespace airplay {

// Fills `bytes` from the cryptographic generator.
OSStatus RandomBytes(MutableByteView bytes);

// A random (version 4) UUID.
UUID UUIDGet();

}  // namespace airplay
