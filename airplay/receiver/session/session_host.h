#pragma once

#include <atomic>
#include <chrono>
#include <optional>
#include <string_view>

#include "airplay/receiver/audio/audio_output.h"
#include "airplay/receiver/delegates.h"
#include "airplay/receiver/session/session_manager.h"
#include "airplay/support/base/serial_queue.h"

namespace airplay {

// The part of a receiver server that its sessions use. It outlives them.
struct SessionHost {
  explicit SessionHost(SerialQueueRef timerQueue, TickClock timerClock = UpTicks)
      : queue(std::move(timerQueue)), clock(std::move(timerClock)) {}
  virtual ~SessionHost() = default;

  // On the HTTP queue.
  virtual void SessionCreated(AirPlayReceiverSession& session) = 0;
  virtual void SessionFailed(OSStatus reason) = 0;
  virtual PropertyAnswer CopyPlatformProperty(std::string_view property) = 0;
  virtual AudioOutput& Output() = 0;
  // Samples to add to every stream's latency, shared by all zones.
  virtual std::atomic<int32_t>& RelativeTimeOffset() = 0;

  // From any thread; both only post.
  virtual void SessionDied(std::weak_ptr<AirPlayReceiverSession> session) = 0;
  virtual void DeselectSource() = 0;

  // Runs the sessions' timers. The HTTP queue may wait for it, so it must never wait for the HTTP queue.
  const SerialQueueRef queue;
  const TickClock clock;  // The one that `queue` runs on.
  DelegateQueue delegateQ;
  DelegateQueue delegateControlQ;
  std::optional<Value> multiZoneAudioHint;
  std::chrono::seconds timeoutDataSecs{30};

  // These two belong to the HTTP queue.
  AirPlaySessionManager sessionMgr;
  float volume = 0;  // In dB; zero also until a sender has set one.
};

}  // namespace airplay
