/*
 * Defines the socket log category, one instance shared by all includers.
 */
#pragma once

#include "airplay/support/log/log.h"

namespace airplay {

inline constinit LogCategory gLogCategory_NetSocket{"NetSocket", "", kLogLevelInfo, kLogFlags_PrintTime};

}  // namespace airplay
