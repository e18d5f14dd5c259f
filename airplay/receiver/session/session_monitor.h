#pragma once

#include <atomic>
#include <cstdint>

#include "airplay/receiver/session/session_watchdog.h"
#include "airplay/receiver/stream/session_audio.h"
#include "airplay/support/base/serial_queue.h"

namespace airplay {

struct AirPlayReceiverSession;

// The RTP times between which the current track lies. Aligned so that it can be atomic as a whole.
struct alignas(uint64_t) TrackTimingMetaData {
  uint32_t startTS = 0;
  uint32_t stopTS = 0;
};

// Looks at a playing session twice a second, on the server's queue: reports its progress, counts its
// glitchy minutes, and declares it dead when the sender has fallen silent.
class SessionMonitor {
 public:
  explicit SessionMonitor(AirPlayReceiverSession& session);

  // For the HTTP queue. Starting twice changes nothing; Stop waits for a look in progress.
  void Start();
  void Stop();
  // Once stopped: writes the session's summary.
  void LogEnded(OSStatus reason) const;

  // For any thread.
  void BumpActivityCount() { ++activityCount_; }
  void SetTrackTime(TrackTimingMetaData trackTime) { trackTime_ = trackTime; }
  void SetLiveBroadcast(bool live) { isLiveBroadcast_ = live; }
  bool isLiveBroadcast() const { return isLiveBroadcast_; }

 private:
  void PerformPeriodTasks(uint64_t now);
  void ReportProgress(const SessionAudio::Snapshot& audio);

  AirPlayReceiverSession& session_;
  QueueSource periodicTimer_;
  IdleWatch idle_;
  GlitchPeriods glitches_;
  std::atomic<uint32_t> activityCount_ = 0;
  std::atomic<TrackTimingMetaData> trackTime_;
  std::atomic<bool> isLiveBroadcast_ = false;
};

}  // namespace airplay
