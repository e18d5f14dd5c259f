#pragma once

#include <string>

#include "airplay/support/value/value.h"

namespace airplay {

// The flat JSON form of a server-information dictionary. Data and containers show as "?".
// One that would exceed 1023 bytes becomes {"error": true}.
std::string MakeServerInfoJSON(const Dictionary& info);

}  // namespace airplay
