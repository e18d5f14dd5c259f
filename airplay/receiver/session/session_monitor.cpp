#include "airplay/receiver/session/session_monitor.h"

#include <cmath>

#include "airplay/receiver/log_categories.h"
#include "airplay/receiver/session/session_playback.h"
#include "airplay/support/text/printf.h"

namespace airplay {
namespace {

using namespace std::chrono_literals;

constexpr auto kPeriod = 500ms;
// A buffered sender may deliver minutes of audio and then sleep.
constexpr auto kBufferedIdleLimit = 120s;

uint64_t Milliseconds(uint64_t nanos) { return nanos / 1'000'000; }

// Seconds as a count of smaller units. What a sender's clock makes absurd is cut to what the log can show.
int32_t InUnits(double seconds, double unitsPerSecond) {
  return static_cast<int32_t>(std::fmin(std::fmax(seconds * unitsPerSecond, INT32_MIN), INT32_MAX));
}

std::string DescribeReception(const StreamStatistics& statistics) {
  const RetransmitStatistics& resent = statistics.retransmits;
  return StringF(
             "Retransmits: %u sent, %u received, %u futile, %u not found, %u/%u/%u ms min/max/avg, %u/%u ms "
             "retry min/max\n",
             resent.sendCount, resent.receiveCount, resent.futileCount, resent.notFoundCount,
             Milliseconds(resent.recoveryNanos.min), Milliseconds(resent.recoveryNanos.max),
             Milliseconds(resent.averageRecoveryNanos), Milliseconds(resent.retryNanos.min),
             Milliseconds(resent.retryNanos.max)) +
         StringF(
             "Packets:     %u lost, %u unrecovered, %u late, %u max burst, %u big losses, %d%% compression, "
             "%u stray\n",
             statistics.audio.lostPackets, statistics.audio.unrecoveredPackets, statistics.audio.latePackets,
             statistics.maxBurstLoss, statistics.bigLossCount, statistics.compressionPercentAvg / 100,
             statistics.strayPackets);
}

std::string DescribeTiming(const TimingStatistics& timing) {
  return StringF("Time Sync:   %u/%u/%u ms min/max/avg RTT, %d/%d/%d µS min/max/avg offset, %u step(s)\n",
                 InUnits(timing.roundTrip.min, 1e3), InUnits(timing.roundTrip.max, 1e3),
                 InUnits(timing.roundTripAvg, 1e3), InUnits(timing.offset.min, 1e6),
                 InUnits(timing.offset.max, 1e6), InUnits(timing.offsetAvg, 1e6), timing.stepCount);
}

}  // namespace

SessionMonitor::SessionMonitor(AirPlayReceiverSession& session)
    : session_(session), idle_(session.server.clock()), glitches_(session.server.clock()) {}

void SessionMonitor::Start() {
  if (periodicTimer_) return;
  periodicTimer_ =
      session_.server.queue->Every(kPeriod, kPeriod, [this] { PerformPeriodTasks(session_.server.clock()); });
}

void SessionMonitor::Stop() {
  if (periodicTimer_) session_.server.queue->Sync([this] { periodicTimer_.Cancel(); });
}

void SessionMonitor::LogEnded(OSStatus reason) const {
  const bool remote = session_.params.isRemoteControlSession;
  std::string summary =
      StringF("AirPlay%s session ended: Dur=%u seconds Reason=%#m", remote ? " remote control" : "",
              UpTicksToSeconds(UpTicks() - session_.sessionTicks), reason);
  if (!remote) {
    const StreamStatistics statistics = session_.audio.snapshot().statistics;
    summary += StringF("\nGlitches:    %d%%, %d total, %d glitchy minute(s)\n", glitches_.glitchyPercent(),
                       statistics.glitchTotal, glitches_.glitchyPeriods());
    summary += DescribeReception(statistics);
    summary += DescribeTiming(session_.timing ? session_.timing->statistics() : TimingStatistics{});
  }
  AP_LOG(gCoreLog, kLogLevelNotice, "%s\n", summary);
}

void SessionMonitor::PerformPeriodTasks(uint64_t now) {
  const SessionAudio::Snapshot audio = session_.audio.snapshot();
  const auto limit =
      audio.stream && audio.stream->buffered() ? kBufferedIdleLimit : session_.server.timeoutDataSecs;
  const auto deadFor = idle_.Check({audio.receiveCount, activityCount_}, limit, now);
  if (!deadFor) glitches_.Update(audio.statistics.glitchTotal, now);
  ReportProgress(audio);
  if (deadFor) {
    AP_LOG(gCoreLog, kLogLevelWarning, "Idle timeout after %llu seconds with no audio\n", deadFor->count());
    session_.server.SessionDied(session_.weak_from_this());
  }
}

void SessionMonitor::ReportProgress(const SessionAudio::Snapshot& audio) {
  const TrackTimingMetaData track = trackTime_;
  const uint32_t current = audio.lastPlayedTS;
  // Measured from the start, so that a track may span the wrap of RTP time.
  const uint32_t elapsed = current - track.startTS;
  const int32_t length = SampleDifference(track.stopTS, track.startTS);
  if (isLiveBroadcast_ || !audio.stream || length <= 0 || elapsed >= static_cast<uint32_t>(length)) return;

  const double sampleRate = audio.stream->sampleRate;
  AirPlayReceiverSessionPlatformSetProperty(session_, "progress",
                                            Dictionary{{"startTS", track.startTS},
                                                       {"currentTS", current},
                                                       {"endTS", track.stopTS},
                                                       {"elapsedTime", elapsed / sampleRate},
                                                       {"duration", length / sampleRate}});
  if (audio.anchor) AnnouncePlaying(session_, audio.anchor->rate == 1);
}

}  // namespace airplay
