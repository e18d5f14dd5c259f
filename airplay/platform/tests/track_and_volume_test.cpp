#include <gtest/gtest.h>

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

TEST(PresentationClock, LeadsByTheSinkBufferPlusWhatThePlayerHasFallenBehind) {
  constexpr uint64_t kMs = 1'000'000;
  PresentationClock clock;
  clock.clock_update({.player_clock = 200 * kMs, .system_clock = 5000 * kMs});
  EXPECT_EQ(clock.HostTime(7000 * kMs), 7150 * kMs);
  clock.clock_ready();
  EXPECT_EQ(clock.HostTime(7000 * kMs), 7150 * kMs);
  clock.clock_update({.player_clock = 2197 * kMs, .system_clock = 7000 * kMs});
  EXPECT_EQ(clock.HostTime(7100 * kMs), 7253 * kMs);
  clock.Reset();
  EXPECT_EQ(clock.HostTime(7100 * kMs), 7250 * kMs);
}

}  // namespace
}  // namespace airplay
