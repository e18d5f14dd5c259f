#pragma once

// The module "APConn": keeps the one encrypted connection to an access point, logs in, dispatches what
// arrives, and reconnects unless the reason was permanent. It is steered by events, chiefly AP_LOGIN and
// LOGGING_OUT, and announces itself with AP_CREATED.

#include <cstdint>

#include "spotify/core/core.h"

namespace orvik::spotify {

inline constexpr int32_t kNoReconnect = -1;

int apconn_init(CoreModule& module);

// 0 without a connection or before its first ping.
uint64_t apconn_server_time_ms(const ApConnection* ap);
// Seconds until the next attempt, rounded up, or kNoReconnect.
int32_t apconn_reconnect_delay_s(const ApConnection& ap);
int32_t apconn_os_error(const ApConnection& ap);

}  // namespace orvik::spotify
