/*
 * Defines the receiver's shared log categories, one for each area, so that their output can be
 * controlled separately. Several print the same prefix, so the name is what tells them apart.
 */
#include "airplay/receiver/log_categories.h"

namespace airplay {

// With constinit the categories are initialized before any dynamic initialization, so code that
// logs from a static constructor does not depend on the order of files.
constinit LogCategory gClockLog{"AirTunesClock", "AirTunesClock"};
constinit LogCategory gCommandLog{"AirPlayReceiverCommand", "AirPlayCmd"};
constinit LogCategory gConverterLog{"AudioConverter", "AudioConverter"};
constinit LogCategory gCoreLog{"AirPlayReceiverCore", "AirPlay"};
constinit LogCategory gEventsLog{"AirPlayReceiverEvents", "AirPlay"};
constinit LogCategory gHTTPLog{"AirPlayReceiverServerHTTP", "AirPlay"};
// Carries an initial configuration of its own, which repeats the category's name and must change
// with it.
constinit LogCategory gJitterBufferLog{
    .name = "AirPlayJitterBuffer", .prefix = "AirPlay", .initConfig = "AirPlayJitterBuffer:rate=3;1000"};
constinit LogCategory gOutputLog{"AudioStream", "AudioStream"};
constinit LogCategory gPlatformLog{"AirPlayReceiverPlatform", "AirPlay"};
constinit LogCategory gServerLog{"AirPlayReceiverServer", "AirPlay"};
constinit LogCategory gSessionManagerLog{"AirPlaySessionManager", "AirPlaySessionManager"};
constinit LogCategory gSkewLog{"AirPlayReceiverSkew", "AirPlaySkew"};
constinit LogCategory gStatsLog{
    .name = "AirPlayReceiverStats", .prefix = "AirPlay", .initConfig = "AirPlayReceiverStats:rate=5;3000"};

}  // namespace airplay
