#include "airplay/receiver/session/clock_factory.h"

#include "airplay/receiver/clock/ntp_clock.h"

namespace airplay {
namespace {

void AirTunesClock_Finalize(AirTunesClock* released) {
  const std::unique_ptr<AirTunesClock> clock(released);
  clock->SetPeerList({});
}

}  // namespace

OSStatus AirTunesClock_Create(std::string_view timingProtocol,
                              [[maybe_unused]] const AirTunesClockSettings& settings,
                              std::shared_ptr<AirTunesClock>& clock) {
  std::unique_ptr<AirTunesClock> created;
  if (timingProtocol == "PTP") {
    return kUnsupportedErr;
  } else {
    created = std::make_unique<AirTunesNTPClock>();
  }
  clock.reset(created.release(), AirTunesClock_Finalize);
  return kNoErr;
}

}  // namespace airplay
