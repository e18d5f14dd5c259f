#pragma once

#include "airplay/support/log/log.h"

// The receiver's log categories. Their names, which log-control strings use, are in log_categories.cpp.

namespace airplay {

extern LogCategory gClockLog;
extern LogCategory gCommandLog;
extern LogCategory gConverterLog;
extern LogCategory gCoreLog;
extern LogCategory gEventsLog;
extern LogCategory gHTTPLog;
extern LogCategory gJitterBufferLog;
extern LogCategory gOutputLog;
extern LogCategory gPlatformLog;
extern LogCategory gServerLog;
extern LogCategory gSessionManagerLog;
extern LogCategory gSkewLog;
extern LogCategory gStatsLog;  // Rate-limited: for what a bad network can cause with every packet.

}  // namespace airplay
