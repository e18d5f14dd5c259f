#pragma once

#include <cstdint>

#include "airplay/support/value/value.h"

namespace airplay {

// Every bit of the session property "SupportedUIElements".
inline constexpr uint32_t kAllUIElements = 2047;

// The "SupportedUIElements" that follow from the commands a sender says it takes.
// Each element is a serialised property list; unreadable ones are skipped.
uint32_t ParseSupportedCommands(const Array& commands, bool isLiveBroadcast);

}  // namespace airplay
