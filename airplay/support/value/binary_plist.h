#pragma once

#include "airplay/support/value/value.h"

namespace airplay {

// Reads a "bplist00" property list. Safe on hostile input: offsets are checked, cycles refused, and both the
// nesting and the growth that shared references cause are bounded.
std::optional<Value> DecodeBinaryPlist(ByteView bytes);

Bytes EncodeBinaryPlist(const Value& value);

}  // namespace airplay
