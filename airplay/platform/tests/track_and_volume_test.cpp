#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "airplay/platform/device_volume.h"
#include "airplay/platform/metainfo.h"
#include "airplay/platform/presentation_clock.h"
#include "utility/main_loop.h"

namespace airplay {
namespace {

TEST(CurrentTrack, ReportsEachChangeOnce) {
  CurrentTrack track;
  track.orvik_metadata_set_title("");
  EXPECT_FALSE(track.TakeChanges());
  for (const bool isNews : {true, false}) {
    track.orvik_metadata_set_album("Blue");
    EXPECT_EQ(track.TakeChanges().has_value(), isNews);
    track.orvik_metadata_set_track_duration(1.5);
    EXPECT_EQ(track.TakeChanges().has_value(), isNews);
  }
  EXPECT_EQ(track.Copy().duration_ms, 1500u);
}

TEST(VolumeConversions, MapTheSendersRangeOntoPercent) {
  EXPECT_NEAR(utils_volume_percent_to_db(90), -3.03, 0.001);
  EXPECT_EQ(utils_volume_percent_to_db(0), -144);
  EXPECT_EQ(utils_volume_percent_to_db(101), 0);
  EXPECT_EQ(utils_db_to_volume_percent(-15), 50u);
  EXPECT_EQ(utils_db_to_volume_percent(-30), 0u);
  EXPECT_EQ(utils_db_to_volume_percent(3), 100u);
}

TEST(DeviceVolume, SendsOnlyTheLastOfABurstAndAlsoAFirstMute) {
  for (const auto& burst : {std::vector<uint32_t>{0}, std::vector<uint32_t>{10, 20, 30}}) {
    DeviceVolume volume(0);  // No bus: the line that goes with each call shows it.
    testing::internal::CaptureStderr();
    for (const uint32_t percent : burst) volume.orvik_set_platform_volume(percent);
    orvik::MainLoop loop;
    const orvik::AttachedSource later =
        orvik::RunAfter(std::chrono::milliseconds(201), [&loop] { loop.Quit(); });
    loop.Run();

    const std::string log = testing::internal::GetCapturedStderr();
    const size_t sent = log.find("Delayed volume sent : " + std::to_string(burst.back()));
    EXPECT_NE(sent, std::string::npos);
    EXPECT_EQ(log.find("Delayed"), log.rfind("Delayed"));
  }
}

// The pulls of a player whose sound card runs 100 ppm slow come as slowly, as its clock falls behind: each
// sample is heard a sink's buffer after it is pulled, not later by what the clock has fallen behind as well.
TEST(PresentationClock, CountsASlowPlayersPaceOnce) {
  constexpr uint64_t kMs = 1'000'000;
  constexpr double kSlow = 1 + 100e-6;
  PresentationClock clock;
  clock.Reset(1000);
  clock.clock_update({.player_clock = 0, .system_clock = 7000 * kMs});
  EXPECT_FALSE(clock.HostTime(7000 * kMs, 0));
  clock.clock_ready();
  for (uint32_t sample = 10; sample <= 600'000; sample += 10) {
    const auto pulled = static_cast<uint64_t>((7000 + sample * kSlow) * kMs);
    clock.clock_update({.player_clock = sample * kMs, .system_clock = pulled});
    const uint64_t heard = clock.HostTime(pulled, sample)->hostTime;
    ASSERT_NEAR(static_cast<double>(heard), static_cast<double>(pulled + 150 * kMs), 0.05 * kMs) << sample;
  }
}

// A player that never says its clock is ready is heard, from its pulls, once it has pulled for a second.
TEST(PresentationClock, PlacesThePullsOfAPlayerWithoutAClockAfterASecond) {
  constexpr uint64_t kMs = 1'000'000;
  PresentationClock clock;
  clock.Reset(1000);
  EXPECT_FALSE(clock.HostTime(7000 * kMs, 0));
  EXPECT_FALSE(clock.HostTime(7999 * kMs, 999));
  const auto first = clock.HostTime(8000 * kMs, 1000);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->hostTime, 8150 * kMs);
  EXPECT_TRUE(first->firstWithoutClock);
  const auto next = clock.HostTime(8010 * kMs, 1010);
  EXPECT_EQ(next->hostTime, 8160 * kMs);
  EXPECT_FALSE(next->firstWithoutClock);
  // A clock that comes late changes nothing of where the stream lies.
  clock.clock_ready();
  EXPECT_EQ(clock.HostTime(8020 * kMs, 1020)->hostTime, 8170 * kMs);
}

// Sample n of a player that pulls 1,000 a second is heard at 1 s + n ms, however late each pull comes, as
// long as the sink holds what was pulled before.
TEST(PresentationClock, KeepsToThePlayersPaceThroughLatePulls) {
  constexpr uint64_t kMs = 1'000'000;
  constexpr uint64_t kHour = 3'600'000;
  constexpr uint32_t kWraps = 0xFFFFFFF0;
  struct Case {
    const char* what;
    std::vector<std::pair<uint64_t, uint32_t>> pulls;  // (ms, sample time)
    uint64_t heardMs;                                  // of the last pull's first sample, less the buffer
  };
  // A player that pulls half as much as it plays: its sink runs dry once it is 150 ms behind, at 310 ms.
  std::vector<std::pair<uint64_t, uint32_t>> halfPace;
  for (uint32_t pull = 0; pull <= 31; ++pull) halfPace.emplace_back(pull * 10, pull * 5);
  const std::vector<Case> cases = {
      {"on time", {{0, 0}, {10, 10}, {20, 20}}, 20},
      {"a late pull", {{0, 0}, {10, 10}, {27, 20}}, 20},
      {"a pull a second", {{0, 0}, {1000, 1000}, {2000, 2000}}, 2000},
      {"ahead, as at a fill", {{0, 0}, {1, 100}, {2, 200}}, 2},
      {"stopped pulling for less than the sink holds", {{0, 0}, {100, 50}, {200, 60}, {210, 210}}, 210},
      {"falling behind until the sink runs dry", halfPace, 310},
      {"stopped pulling, then on pace", {{0, 0}, {10, 10}, {2010, 20}, {2020, 30}}, 2020},
      {"stopped pulling for six hours",
       {{0, 0}, {10, 10}, {6 * kHour, 20}, {6 * kHour + 10, 30}},
       6 * kHour + 10},
      {"the sample count wraps", {{0, kWraps}, {10, kWraps + 10}, {20, kWraps + 20}, {30, kWraps + 30}}, 30},
  };
  for (const Case& c : cases) {
    PresentationClock clock;
    clock.Reset(1000);
    clock.clock_ready();
    uint64_t heard = 0;
    for (const auto& [ms, sample] : c.pulls) heard = clock.HostTime(1000 * kMs + ms * kMs, sample)->hostTime;
    // The schedule may have crept by a fraction of a millisecond.
    EXPECT_NEAR(static_cast<double>(heard),
                static_cast<double>((1000 + c.heardMs + PresentationClock::kSinkBufferMs) * kMs), 0.5 * kMs)
        << c.what;
  }
}

}  // namespace
}  // namespace airplay
