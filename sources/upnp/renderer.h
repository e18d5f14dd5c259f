#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sources/upnp/device_description.h"
#include "sources/upnp/pcm_buffer.h"
#include "utility/glib_signal.h"

struct _RygelMediaDevice;
struct _RygelMediaPlayer;
struct _RygelPlayerController;

namespace orvik::upnp {

// rygel's one player starts attenuated, which would make this source quieter than the others. Call this once:
// a volume that a control point sets later then survives a rename.
void StartAtFullVolume();

// The UPnP device on the network, and the playbin in which rygel decodes what control points send it.
// Belongs to the main loop.
class Renderer {
 public:
  class Observer {
   public:
    virtual ~Observer() = default;
    // On a streaming thread.
    virtual void OnPcm(const PcmFormat& format, GPtr<GstBuffer> pcm) = 0;
    // On a streaming thread: the stream's last PCM has come, well before the main loop hears of its end.
    virtual void OnStreamDrained() = 0;
    // On the thread that seeks: the sink has been flushed, as a seek does.
    virtual void OnSinkFlushed() = 0;
    virtual void OnTags(GPtr<GstTagList> tags) = 0;
    virtual void OnStateChanged(GstState from, GstState to) = 0;
    // On the thread that stops the pipeline, before anything of the stream that it plays next can arrive: the
    // pipeline has left its stream, at its end or before it. OnStateChanged hears of it later.
    virtual void OnStreamLeft() = 0;
    // The stream's last buffer has reached the sink. True when its end is still to be heard: unless a next
    // track is set, rygel then hears of it only at ReleaseEnd. rygel's state changes for it follow.
    virtual bool OnEndOfStream() = 0;
    // The pipeline was stopped, or given another track, before the end of its stream had been heard: what it
    // plays next is the control point's choice, not a next track.
    virtual void OnEndLeft() = 0;
  };

  // Null after a failure, which is logged.
  static std::unique_ptr<Renderer> Create(const std::string& friendly_name,
                                          const std::vector<NetworkInterface>& interfaces,
                                          Observer& observer);
  // The observer hears nothing afterwards.
  ~Renderer();

  void SetState(GstState state) { gst_element_set_state(playbin_.get(), state); }
  // The end of the stream has been heard: rygel may announce it, and stop. Says whether an end was held.
  bool ReleaseEnd();
  bool HoldsEnd() const { return held_end_ != nullptr; }
  bool Seek(std::chrono::microseconds position);

  // The control point's description of the track; may be null.
  GPtr<char> DidlLite() const;
  // Zero when unknown.
  std::chrono::microseconds TrackDuration() const;
  std::optional<uint32_t> QueryDurationMs() const;
  std::optional<uint32_t> QueryPositionMs() const;

 private:
  explicit Renderer(Observer& observer) : observer_(observer) {}

  void AttachSinks();
  GstFlowReturn new_sample(GstElement* sink);
  void on_message(GstMessage* message);
  void OnStatePosted(GstMessage* message);
  static gboolean DeliverQueued(GstBus* bus, GstMessage* first, gpointer self);
  // Hands a message of the playbin's bus to the "message" handlers, rygel's among them.
  void Deliver(GstBus* bus, GstMessage* message);
  bool NextTrackIsSet() const;

  Observer& observer_;
  std::vector<NetworkInterface> interfaces_;
  GPtr<_RygelMediaDevice> device_;
  GPtr<GstElement> playbin_;
  GPtr<_RygelMediaPlayer> player_;
  GPtr<_RygelPlayerController> controller_;
  SignalConnection samples_;
  SignalConnection drained_;
  SignalConnection messages_;
  SignalConnection posted_states_;
  // The audio sink's pad and its probe for flushes, which calls into this renderer.
  GPtr<GstPad> sink_pad_;
  gulong flush_probe_ = 0;
  // rygel stops the pipeline and tells the control points as soon as it sees the end of a stream, which the
  // buffer and the player's output still hold. Without a next track the end waits here until it is heard.
  GPtr<GstMessage> held_end_;
};

}  // namespace orvik::upnp
