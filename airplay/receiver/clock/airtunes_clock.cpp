/*
 * Keeps a clock's peers in step with a requested list, and gives callers that may hold no clock a
 * null-tolerant way to read and convert time. SetPeerList works out the difference from the stored
 * list and passes it to the virtual AddPeer and RemovePeer. The 32.32 functions build on one
 * another: the middle-32-bit form is widened to a full time, which is then turned into up-ticks by
 * its distance from the present.
 */
#include "airplay/receiver/clock/airtunes_clock.h"

#include <algorithm>
#include <utility>

#include "airplay/receiver/log_categories.h"
#include "airplay/support/base/ticks.h"

namespace airplay {
namespace {

constexpr AirTunesTime kNoTime = {.flags = kAirTunesTimeFlag_Invalid};

bool Contains(const std::vector<AirPlayNetworkAddress>& list, const AirPlayNetworkAddress& address) {
  return std::find(list.begin(), list.end(), address) != list.end();
}

void LogFailure(const char* operation, OSStatus err) {
  if (err) AP_LOG(gClockLog, kLogLevelWarning, "%s failed: %d\n", operation, err);
}

}  // namespace

void AirTunesClock::SetPeerList(std::vector<AirPlayNetworkAddress> peers) {
  // Both loops compare against the old peers_, so it may be replaced only after them. A peer whose
  // call failed still enters the list, and an identical list later does not try it again.
  for (const AirPlayNetworkAddress& peer : peers_) {
    if (!Contains(peers, peer)) LogFailure("removePeer", RemovePeer(peer.interfaceName, peer.socketAddr));
  }
  for (const AirPlayNetworkAddress& peer : peers) {
    if (!Contains(peers_, peer)) LogFailure("addPeer", AddPeer(peer.interfaceName, peer.socketAddr));
  }
  peers_ = std::move(peers);
}

AirTunesClockClass AirTunesClock_Class(const AirTunesClock* clock) {
  return clock ? clock->Class() : kAirTunesClockInvalid;
}

const char* AirTunesClock_Description(const AirTunesClock* clock) {
  // Indexed by AirTunesClockClass, so the order must follow the enum, and a new class needs an
  // entry here.
  constexpr const char* kNames[] = {"", "NTP", "PTP"};
  return kNames[AirTunesClock_Class(clock)];
}

AirTunesTime AirTunesClock_GetSynchronizedTime(const AirTunesClock* clock) {
  return clock ? clock->GetNetworkTime() : kNoTime;
}

AirTunesTime AirTunesClock_GetSynchronizedTimeNearUpTicks(const AirTunesClock* clock, uint64_t ticks) {
  return clock ? clock->UpTicksToNetworkTime(ticks) : kNoTime;
}

OSStatus AirTunesClock_ConvertNetworkTimeToUpTicks(const AirTunesClock* clock, const AirTunesTime& time,
                                                   uint64_t& ticks) {
  return clock ? clock->NetTimeToUpTicks(time, ticks) : kNotPreparedErr;
}

uint64_t AirTunesClock_GetSynchronizedNTPTime(const AirTunesClock* clock) {
  return AirTunesClock_GetSynchronizedTime(clock).ToNTP();
}

uint64_t AirTunesClock_GetUpTicksNearSynchronizedNTPTime(const AirTunesClock* clock, uint64_t ntpTime) {
  const uint64_t now = AirTunesClock_GetSynchronizedNTPTime(clock);
  // The unsigned difference read as signed gives the direction, even across a wrap. With now at
  // 10.0 s and ntpTime at 9.5 s it is negative, and half a second of ticks is taken off.
  const bool past = static_cast<int64_t>(ntpTime - now) < 0;
  return past ? UpTicks() - NTPtoUpTicks(now - ntpTime) : UpTicks() + NTPtoUpTicks(ntpTime - now);
}

uint64_t AirTunesClock_GetUpTicksNearSynchronizedNTPTimeMid32(const AirTunesClock* clock, uint32_t middle) {
  constexpr uint64_t kTopBits = 0xFFFF'0000'0000'0000;
  // The upper 16 bits of the seconds come from the present time; `middle` supplies the lower 16
  // and the first 16 of the fraction. A middle of 0x00018000 is 1.5 s into the current span of
  // 65,536 s.
  const uint64_t ntpTime = (AirTunesClock_GetSynchronizedNTPTime(clock) & kTopBits) | uint64_t{middle} << 16;
  return AirTunesClock_GetUpTicksNearSynchronizedNTPTime(clock, ntpTime);
}

}  // namespace airplay
