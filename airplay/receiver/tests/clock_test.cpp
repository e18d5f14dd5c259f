/*
 * Drives the clock discipline, the timing exchange, the peer list and the idle watch with made-up
 * times, so that no test waits in real time. Most tests feed a sequence of readings and compare
 * what comes out with values worked out by hand.
 */
#include <gmock/gmock.h>

#include "airplay/receiver/clock/ntp_discipline.h"
#include "airplay/receiver/session/session_watchdog.h"
#include "airplay/receiver/session/timing_filter.h"
#include "airplay/receiver/tests/fakes.h"

namespace airplay {
namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;

constexpr uint64_t kMillisecond = 1'000'000;
constexpr uint64_t kSecond = 1000 * kMillisecond;

TEST(NtpDiscipline, SlewsUpTo128MillisecondsAndStepsBeyond) {
  const std::tuple<int64_t, bool, bool> cases[] = {{128'000'000, false, false},
                                                   {-128'000'000, false, false},
                                                   {128'000'001, false, true},
                                                   {-1'500'000'000, false, true},
                                                   {0, true, true}};
  // An offset of exactly 128 ms, either way, leaves the time read at that moment unchanged, while
  // one nanosecond more moves it by the whole offset. A reset counts as a step even with an offset
  // of zero.
  for (const auto& [offset, reset, steps] : cases) {
    NtpDiscipline clock(kSecond);
    const AirTunesTime before = clock.TimeAt(kSecond);
    EXPECT_EQ(clock.Adjust(offset, reset, kSecond), steps);
    EXPECT_NEAR(clock.TimeAt(kSecond).SecondsSince(before), steps ? offset * 1e-9 : 0, 1e-9) << offset;
  }
}

TEST(NtpDiscipline, LocksOntoAFastSenderWithoutEverRunningBackwards) {
  NtpDiscipline clock(0);
  AirTunesTime last = clock.TimeAt(0);
  double error = 0;
  for (uint64_t now = 0; now < 2000 * kSecond; now += 50 * kMillisecond) {
    clock.Update(now);
    ASSERT_GE(clock.TimeAt(now).SecondsSince(last), 0);
    // The sender gains 100 microseconds a second, which left alone would add up to 0.2 s over the
    // 2000 s. Every fortieth pass reports the error, and the clock must end within 20
    // microseconds.
    error = now * 1e-9 * 1.0001 - clock.TimeAt(now).ToSeconds();
    if (now % (2 * kSecond) == 0) clock.Adjust(static_cast<int64_t>(error * 1e9), false, now);
    last = clock.TimeAt(now);
  }
  EXPECT_NEAR(error, 0, 20e-6);
}

TEST(NtpDiscipline, KeepsTimeThroughAStalledThread) {
  NtpDiscipline clock(0);
  // A single update has to account for all 5.5 s, the half second included, as if the regular ones
  // had come.
  clock.Update(5500 * kMillisecond);
  EXPECT_NEAR(clock.TimeAt(5500 * kMillisecond).ToSeconds(), 5.5, 1e-6);
}

TEST(TimingFilter, AdjustsOnlyByTheQuickestAnswersToItsOwnRequests) {
  TimingFilter filter;
  FakeClock clock;
  clock.epoch = 0;
  // The sender's clock is `aheadMs` ahead, and the way there takes as long as the way back.
  const auto exchange = [&](uint64_t delayMs, uint64_t aheadMs, uint64_t corruption = 0) {
    const uint64_t sent = orvik::LoadBig<uint64_t>(&filter.MakeRequest(clock.GetNetworkTime())[24]);
    // Milliseconds become NTP units of 1/2^32 s. With a delay of 10 and a lead of 1, the sender's
    // stamp lies 6 ms after the request; the answer arrives at 10, and (6 + (6 - 10)) / 2 gives
    // back the lead of 1.
    const uint64_t there = sent + ((delayMs / 2 + aheadMs) << 32) / 1000;
    return filter.ProcessResponse({sent + corruption, there, there},
                                  clock.UpTicksToNetworkTime(delayMs * kMillisecond), clock);
  };
  // The 10 ms answer still counts after the 9 s adjustment, and the 6 ms one is quicker; the 8 ms
  // one is slower than that and adjusts nothing.
  for (const auto& [delayMs, aheadMs] : {std::pair(2, 9000), {10, 1}, {6, 2}, {8, 3}}) {
    EXPECT_EQ(exchange(delayMs, aheadMs), kNoErr);
  }
  // The echoed send time is off by one unit, so the answer matches no request and is refused,
  // although it is among the quickest.
  EXPECT_EQ(exchange(2, 4, 1), kDuplicateErr);
  for (int64_t& offset : clock.adjustments) offset = std::lround(offset * 1e-6);
  EXPECT_THAT(clock.adjustments, ElementsAre(9000, 1, 2));
}

TEST(AirTunesClock, TellsOnlyOfPeersThatComeOrGo) {
  const auto peers = [](std::initializer_list<const char*> texts, const char* interfaceName) {
    std::vector<AirPlayNetworkAddress> list;
    for (const char* text : texts) {
      EXPECT_EQ(AirPlayNetworkAddress::CreateWithString(text, interfaceName, list.emplace_back()), kNoErr);
    }
    return list;
  };
  FakeClock clock;
  clock.SetPeerList(peers({"10.0.0.2", "fe80::1"}, "eth0"));
  // The plain IPv4 address stays the same peer on another interface, but with a port it is a new
  // one.
  clock.SetPeerList(peers({"10.0.0.2", "10.0.0.2:319"}, "wlan0"));
  EXPECT_THAT(clock.peerChanges, ElementsAre("+10.0.0.2", "+fe80::1", "-fe80::1", "+10.0.0.2:319"));
}

TEST(IdleWatch, CountsFromTheLastPacketOrRequest) {
  IdleWatch watch(0);
  EXPECT_EQ(watch.Check({1, 0}, 30s, 20 * kSecond), std::nullopt);
  EXPECT_EQ(watch.Check({1, 1}, 30s, 40 * kSecond), std::nullopt);
  // The counters last changed at 40 s, so exactly 30 s have passed here; the limit must be
  // exceeded, as it is a second later.
  EXPECT_EQ(watch.Check({1, 1}, 30s, 70 * kSecond), std::nullopt);
  EXPECT_EQ(watch.Check({1, 1}, 30s, 71 * kSecond), 31s);
}

}  // namespace
}  // namespace airplay
