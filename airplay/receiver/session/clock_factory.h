#pragma once

#include <memory>
#include <string_view>

#include "airplay/receiver/clock/airtunes_clock.h"

namespace airplay {

// A PTP-backed clock for the protocol "PTP", an NTP-style one for any other.
// Dropping the last reference finalizes it, peers first.
std::shared_ptr<AirTunesClock> AirTunesClock_Create(std::string_view timingProtocol,
                                                    const AirTunesClockSettings& settings);

}  // namespace airplay
