#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

#include "player/model/ovkplayer_observer.h"
#include "player/pipeline/decoder_observer.h"
#include "player/pipeline/pipeline.h"
#include "player/pipeline/volume.h"
#include "utility/debug_log.h"

namespace orvik {

class Mixer;

// Plays one playable through a GStreamer pipeline of its own, and turns that pipeline's messages and queries
// into player events. A subclass builds the pipeline in Init, and calls its Term when destroyed.
//
// The public operations belong to the player's thread, except where they say otherwise. Bus messages are
// handled on whichever thread posts them.
class Decoder {
 public:
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;
  virtual ~Decoder() = default;

  // Before Init.
  void SetMixer(Mixer& mixer) { mixer_ = &mixer; }
  // Before Play.
  void SetObserver(std::weak_ptr<DecoderObserver> observer) { observer_ = std::move(observer); }

  virtual bool Init(DecoderId id) = 0;
  // Harmless a second time. Of the other operations only the destructor may follow.
  virtual void Term() = 0;

  virtual void Play();
  virtual void Pause();
  virtual void Stop();
  virtual void Flush();
  virtual void SetVolume(Volume volume) = 0;

  // Reports duration and position, and takes a seek one step on.
  virtual void Poll();
  // The answer to this decoder's NotifyFastPoll.
  virtual void FastPoll() {}
  // The player has handled one of this decoder's events.
  virtual void EventProcessed(const PlayerEvent& event);
  // How much the mix holds and how much it should. Comes on the mix's streaming thread.
  virtual void SetMixerLevel(int /*level_ms*/, int /*target_ms*/) {}

  std::optional<int64_t> GetPosition() const;
  // Stores a seek, which Poll issues once the pipeline has a position.
  void SetPosition(int64_t position_ms);

  // ANY caps for a format that does not describe PCM.
  static GPtr<GstCaps> FormatToCaps(const OVKPlayableFormat& format);

 protected:
  explicit Decoder(int64_t latency_time_us) : latency_time_us_(latency_time_us) {}

  void CreatePipeline(DecoderId id);
  void ReleasePipeline();
  void SendFlushStart();
  void SendFlushStop();

  // Reports the stream's bit depth, rate and channels, and returns the rate; 0 if the caps have none.
  int NotifyAudioInfoFromCaps(const GstCaps* caps);
  // Goes to the observer whatever SendEvent would do with it.
  void NotifyObserver(const PlayerEvent& event) const;
  void RequestFastPoll() const;
  // Makes the next Poll report position and duration even if they have not changed.
  void ForgetReportedTimes();

  // Every SeekBegins is followed by a SeekCompletes, whether the seek succeeds or is refused.
  virtual void SeekBegins() {}
  virtual void SeekCompletes() {}
  virtual void SendEvent(const PlayerEvent& event) { NotifyObserver(event); }
  virtual DebugLog::Level GetStateTransitionDebugLevel() const { return DebugLog::INFO; }
  virtual void NewClock() {}
  // A streaming thread is about to be made for `owner`.
  virtual void SetTaskPool(GstElement* /*owner*/, GstTask* /*task*/) {}

  const int64_t latency_time_us_;
  DecoderId decoder_id_ = kNoDecoder;
  Mixer* mixer_ = nullptr;
  std::optional<Pipeline> pipeline_;

 private:
  enum class SeekState { NoSeek, SeekPending, SeekIssued, SeekDone };
  struct SeekData {
    SeekState seek_state = SeekState::NoSeek;
    int64_t preseek_position_ns = 0;
    int64_t seek_position_ns = 0;
  };
  static constexpr int64_t kUnknownTime = -1;

  void PollDuration();
  void AdvanceSeek(int64_t position_ns);

  void OnBusMessage(GstMessage* message);
  void OnError(GstMessage* message);
  void OnTag(GstMessage* message);
  void OnStateChanged(GstMessage* message);
  void OnStreamStatus(GstMessage* message);
  void SendState(OVKPlaybackState state);
  void RequestPoll() { SendEvent({.type = PlayerEventType::NumEventTypeValues}); }

  std::weak_ptr<DecoderObserver> observer_;

  int64_t last_position_ns_ = kUnknownTime;
  int64_t last_duration_ns_ = kUnknownTime;
  SeekData seek_data_;

  std::atomic<bool> async_done_ = false;
  std::atomic<bool> error_notified_ = false;
  std::atomic<bool> idle_notified_ = false;

  // Held while a Metadata event is sent, so that an older copy never overtakes a newer one.
  std::mutex metadata_mutex_;
  OVKPlayableMetadata metadata_;
};

}  // namespace orvik
