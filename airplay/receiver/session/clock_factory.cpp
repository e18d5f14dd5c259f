#include "airplay/receiver/session/clock_factory.h"

#include "airplay/receiver/clock/ntp_clock.h"
#include "airplay/receiver/clock/ptp_clock.h"

namespace airplay {
namespace {

void AirTunesClock_Finalize(AirTunesClock* released) {
  const std::unique_ptr<AirTunesClock> clock(released);
  clock->SetPeerList({});
}

}  // namespace

std::shared_ptr<AirTunesClock> AirTunesClock_Create(std::string_view timingProtocol,
                                                    const AirTunesClockSettings& settings) {
  std::unique_ptr<AirTunesClock> clock;
  if (timingProtocol == "PTP") {
    clock = std::make_unique<AirTunesPTPClock>(settings.ptp);
  } else {
    clock = std::make_unique<AirTunesNTPClock>();
  }
  return {clock.release(), AirTunesClock_Finalize};
}

}  // namespace airplay
