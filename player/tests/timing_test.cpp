/*
 * Checks the arithmetic of the player's time keeping with exact numbers, without a real clock or
 * sink. The PcmTimeline tests push frames, set triggers, drain silence and restart, then compare
 * the push time in nanoseconds. One of them models how a sink turns times into frames, over many
 * rates, starts and roundings. The timers and buffer statistics take their times as arguments, so
 * their tests need not wait.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "player/core/player_timers.h"
#include "player/pipeline/buffer_statistics.h"
#include "player/pipeline/pcm_timeline.h"

namespace orvik {
namespace {

using namespace std::chrono_literals;

constexpr int64_t kMs = 1'000'000;
constexpr int64_t kSecond = 1000 * kMs;

// The loop pushes 158,760 buffers of 1000 frames, exactly an hour. RequestDurationNs gives
// 22,675,000 ns for a buffer that lasts about 22,675,737, so adding up those durations would end
// 117 ms short.
TEST(PcmTimeline, DoesNotDriftInAnHour) {
  PcmTimeline timeline(44100, 4);
  for (int i = 0; i < 3600 * 44100 / 1000; ++i) timeline.Advance(1000);
  EXPECT_EQ(timeline.push_time_ns(), 3600 * kSecond);
  EXPECT_EQ(timeline.RequestDurationNs(1000), 22'675'000u);
}

// 48000 frames put the push time at 1 s. A trigger 1 ns behind it counts as triggered but yields
// no silence; one 100 ms ahead yields 4800 frames and moves the push time to 1.1 s.
TEST(PcmTimeline, OnlyATriggerAheadOpensAGap) {
  PcmTimeline timeline(48000, 4);
  timeline.Advance(48000);
  EXPECT_FALSE(timeline.triggered());
  timeline.SetTrigger(kSecond - 1);
  EXPECT_TRUE(timeline.triggered());
  EXPECT_FALSE(timeline.TakeSilence());

  timeline.SetTrigger(kSecond + 100 * kMs);
  const auto silence = timeline.TakeSilence().value();
  EXPECT_EQ(silence.frames * 4, 19200u);
  EXPECT_EQ(silence.pts_ns, kSecond);
  EXPECT_TRUE(silence.closes_gap);
  EXPECT_EQ(timeline.push_time_ns(), kSecond + 100 * kMs);
}

TEST(PcmTimeline, ALongGapComesInBoundedPieces) {
  PcmTimeline timeline(44100, 4);
  timeline.SetTrigger(60 * kSecond);
  uint64_t frames = 0;
  while (const auto silence = timeline.TakeSilence()) frames += silence->frames;
  EXPECT_EQ(frames, 60u * 44100);

  // Even the farthest time must give one full piece, so sizing the gap may neither overflow nor
  // exceed the bound.
  timeline.SetTrigger(INT64_MAX);
  EXPECT_EQ(timeline.TakeSilence().value().frames, PcmTimeline::kMaxSilenceFrames);
}

TEST(PcmTimeline, ARestartGoesOnTheNextFrameOfTheOriginAtOrAfterItsTime) {
  struct Case {
    int64_t origin_ns;  // where a trigger's gap closed
    int64_t restart_ns;
    int64_t next_ns;
  };
  // At 44.1 kHz a frame lasts 22675.7 ns.
  constexpr Case kCases[] = {
      {0, 22'675, 22'675},  // a nanosecond short of the first frame
      {0, 22'676, 45'351},  // just past it: the next, not one that the sink has already passed
      {0, 10 * kSecond, 10 * kSecond},
      {kSecond, kSecond + 1, kSecond + 22'675},
      {5 * kSecond, 3 * kSecond, 3 * kSecond},  // the origin ahead went with what was dropped
      {5 * kSecond, 5 * kSecond, 5 * kSecond},
  };
  for (const auto& [origin_ns, restart_ns, next_ns] : kCases) {
    PcmTimeline timeline(44100, 4);
    if (origin_ns > 0) {
      timeline.SetTrigger(origin_ns);
      while (timeline.TakeSilence()) {
      }
    }
    // These frames are dropped by the restart and must leave no trace. The second pushed after it
    // must end exactly 1 s later, although a start such as 22,675 ns is itself truncated from
    // 22,675.7.
    timeline.Advance(44100);
    timeline.Restart(restart_ns);
    EXPECT_EQ(timeline.push_time_ns(), next_ns) << origin_ns << " " << restart_ns;
    timeline.Advance(44100);
    EXPECT_EQ(timeline.push_time_ns(), next_ns + kSecond) << "a second later, from " << restart_ns;
  }
}

TEST(PcmTimeline, ARestartFillsTheGapBeforeATriggerStillAhead) {
  PcmTimeline timeline(48000, 4);
  timeline.SetTrigger(2 * kSecond);
  while (timeline.TakeSilence()) {
  }
  timeline.Restart(kSecond);
  EXPECT_EQ(timeline.TakeSilence().value().pts_ns, kSecond);
  // Starts at one full piece because the check above has already taken it; the gap from 1 s to 2 s
  // is 48000 frames in all.
  uint64_t frames = PcmTimeline::kMaxSilenceFrames;
  while (const auto silence = timeline.TakeSilence()) frames += silence->frames;
  EXPECT_EQ(frames, 48000u);
  EXPECT_EQ(timeline.push_time_ns(), 2 * kSecond);
  EXPECT_TRUE(timeline.triggered());
}

// The sink places a buffer on the frame into which its clock time falls, truncated; its base time is a
// difference of its clock's times, each rounded to the nanosecond. After a resume that cut a write short it
// places the next buffer by that alone, so a buffer that lands off its own frame loses or repeats one there.
std::optional<int> FirstBufferOffItsFrame(PcmTimeline& timeline, int rate, int64_t base_ns) {
  constexpr uint32_t kFrames = 1024;
  const auto frame_of = [&] {
    return (timeline.SinkTimeNs(timeline.push_time_ns()) + base_ns) * rate / kSecond;
  };
  // Only the distance from the first frame counts: buffer n must lie exactly n * 1024 frames
  // further on.
  const int64_t first = frame_of();
  for (int buffer = 1; buffer <= 500; ++buffer) {
    timeline.Advance(kFrames);
    if (frame_of() - first != int64_t{buffer} * kFrames) return buffer;
  }
  return std::nullopt;
}

TEST(PcmTimeline, EachBufferLandsOnItsOwnFrameWhateverTheSinksRounding) {
  const auto frame_time_ns = [](int64_t frames, int rate) { return frames * kSecond / rate; };
  enum class Start { kStream, kRestartOnAFrame, kRestartBetweenFrames, kTrigger };
  for (const int rate : {22050, 44100, 48000, 96000, 192000}) {
    for (const Start start :
         {Start::kStream, Start::kRestartOnAFrame, Start::kRestartBetweenFrames, Start::kTrigger}) {
      for (const int64_t base_frames : {0, 9242, 123457}) {
        for (int64_t rounding_ns = -2; rounding_ns <= 2; ++rounding_ns) {
          PcmTimeline timeline(rate, 4);
          timeline.Advance(44100);
          if (start == Start::kRestartOnAFrame) timeline.Restart(frame_time_ns(88219, rate));
          if (start == Start::kRestartBetweenFrames) timeline.Restart(frame_time_ns(88219, rate) + 7);
          if (start == Start::kTrigger) {
            // One frame past 3 s is ahead even at 22050 Hz, where the 44100 frames already pushed
            // reach 2 s, so a gap does open.
            timeline.SetTrigger(frame_time_ns(3 * rate + 1, rate));
            while (timeline.TakeSilence()) {
            }
          }
          const int64_t base_ns = std::max<int64_t>(frame_time_ns(base_frames, rate) + rounding_ns, 0);
          EXPECT_EQ(FirstBufferOffItsFrame(timeline, rate, base_ns), std::nullopt)
              << rate << " Hz, start " << static_cast<int>(start) << ", base " << base_ns;
        }
      }
    }
  }
}

// TimeToNext gives the nearer deadline: at 200 ms the unmute is 50 ms off, and once that is taken
// the poll at 400 ms is 150 ms off. An overdue poll gives 0, not a negative wait.
TEST(PlayerTimers, AnUnmuteWakesTheThreadBetweenPolls) {
  const PlayerTimers::Clock::time_point start;
  PlayerTimers timers(start);
  timers.ScheduleUnmute(start + 250ms);
  EXPECT_FALSE(timers.TakePoll(start + 199ms));
  EXPECT_TRUE(timers.TakePoll(start + 200ms));
  EXPECT_EQ(timers.TimeToNext(start + 200ms), 50ms);
  EXPECT_FALSE(timers.TakeUnmute(start + 249ms));
  EXPECT_TRUE(timers.TakeUnmute(start + 250ms));
  EXPECT_FALSE(timers.TakeUnmute(start + 251ms));
  EXPECT_EQ(timers.TimeToNext(start + 250ms), 150ms);
  EXPECT_EQ(timers.TimeToNext(start + 1s), 0ms);
}

// The first report averages 100 and 200 ms and has no earlier mean, so its gradient is 0. The
// second mean is 10 ms higher, 100 s later, hence 1e-4. A report also resets the rebuffer count.
TEST(BufferStatistics, ReportsMeanTrendAndRebuffersEachMinute) {
  BufferStatistics statistics;
  statistics.CountRebuffer();
  statistics.CountRebuffer();
  EXPECT_FALSE(statistics.AddSample(100 * kMs, 60 * kSecond));
  auto report = statistics.AddSample(200 * kMs, 100 * kSecond).value();
  EXPECT_EQ(report.mean_level_ms, 150);
  EXPECT_EQ(report.gradient, 0);
  EXPECT_EQ(report.rebuffers, 2);

  report = statistics.AddSample(160 * kMs, 200 * kSecond).value();
  EXPECT_NEAR(report.gradient, 1e-4, 1e-9);
  EXPECT_EQ(report.rebuffers, 0);
}

}  // namespace
}  // namespace orvik
