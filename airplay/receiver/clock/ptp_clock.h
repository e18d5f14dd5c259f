#pragma once

#include "airplay/receiver/clock/airtunes_clock.h"
#include "airplay/receiver/clock/ptp_group.h"

namespace airplay {

// The clock of a session that keeps time by PTP. It measures nothing itself: network time is local time less
// the phase that its sender's PTP instance reports, on the timeline of that instance's grandmaster.
class AirTunesPTPClock final : public AirTunesClock {
 public:
  explicit AirTunesPTPClock(const AirTunesPTPClockSettings& settings)
      : ptpSettings_(settings), group_(PTPGroup::ForDevice(settings.clientDeviceID)) {}
  ~AirTunesPTPClock() override;

  AirTunesClockClass Class() const override { return kAirTunesClockPTP; }
  bool Adjust(int64_t, bool reset) override { return reset; }
  // Without a master this is local time, on timeline 0.
  AirTunesTime GetNetworkTime() const override;
  AirTunesTime UpTicksToNetworkTime(uint64_t ticks) const override;
  OSStatus NetTimeToUpTicks(const AirTunesTime& time, uint64_t& ticks) const override;

 private:
  OSStatus AddPeer(const std::string& interfaceName, const sockaddr_ip& address) override {
    return group_->AddPeer(ptpSettings_, interfaceName, address);
  }
  OSStatus RemovePeer(const std::string&, const sockaddr_ip& address) override {
    return group_->RemovePeer(address);
  }

  const AirTunesPTPClockSettings ptpSettings_;
  const std::shared_ptr<PTPGroup> group_;
};

}  // namespace airplay
