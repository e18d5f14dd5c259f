#pragma once

#include <gst/audio/audio.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "player/pipeline/pipeline.h"
#include "utility/bytes.h"
#include "utility/glib_signal.h"

namespace orvik {

// The output of the mix, appsrc -> alsasink. It plays from construction to destruction.
class MixPipeline {
 public:
  // Makes the sink that the mix plays into, a new one for every pipeline.
  using SinkFactory = std::function<GstElement*()>;
  // ALSA's default device: the device's own sound card.
  static GstElement* MakeAlsaSink();

  // Called on GStreamer's threads, and never after the destructor has returned.
  class Client {
   public:
    // True if the fade-out begins in `pcm`.
    virtual bool FillOutput(MutableByteView pcm) = 0;
    // True while there is nothing to play but silence.
    virtual bool IsSilent() const = 0;
    // The buffer that begins the fade-out is on its way: an end of stream pushed now comes after it.
    virtual void OutputFaded() = 0;
    // The buffer is on its way, so there is time to refill the mix.
    virtual void OutputPushed() = 0;
    virtual void OutputEnded() = 0;
    // At most once.
    virtual void OutputFailed() = 0;

   protected:
    ~Client() = default;
  };

  MixPipeline(GstCaps* caps, const GstAudioInfo& info, Client& client, const SinkFactory& make_sink);
  ~MixPipeline();

  bool IsPlaying() const { return mix_state_ == GST_STATE_PLAYING; }
  bool HasFailed() const { return failed_; }
  // OutputEnded follows when the device has played what it was given, the buffer being filled included.
  // From any thread, the streaming thread's callbacks included.
  void PushEndOfStream();
  // Pushes the end of stream right behind the fade-out of the mix, or now if it is silent already.
  void EndAfterFade();
  // Takes EndAfterFade back. False if the end of stream has been pushed already.
  bool KeepPlaying();

 private:
  enum class End { kNone, kAfterFill, kPushed };

  void NeedData(guint num_bytes);
  void EndIf(bool after_fade_only);
  bool IsEnding();
  // False once the end of stream has been pushed, after which nothing else may be.
  bool BeginFill();
  void EndFill();
  void EndStream();
  // Waits, a little at a time, while the silence given to the sink runs far ahead of what it has played.
  void HoldSilenceBack();
  void AskFor(int milliseconds);
  void OnBusMessage(GstMessage* message);

  Client& client_;
  const int rate_;
  const int datum_byte_size_;   // of a frame
  uint64_t output_frames_ = 0;  // belongs to the streaming thread, as does the next one
  int block_ms_ = 0;
  std::atomic<GstState> mix_state_ = GST_STATE_NULL;
  std::atomic<bool> failed_ = false;
  std::atomic<bool> closing_ = false;
  // A buffer is pushed only between BeginFill and EndFill, and the end of stream only outside them, so that
  // it never overtakes the last sound.
  std::mutex end_mutex_;
  bool filling_ = false;  // guarded by end_mutex_, as are the next two
  End end_ = End::kNone;
  bool end_after_fade_ = false;
  std::mutex closing_mutex_;  // so that a wait in HoldSilenceBack hears the destructor
  std::condition_variable closing_changed_;

  Pipeline pipeline_;
  GstElement* const app_src_;
  SignalConnection need_data_;
};

}  // namespace orvik
