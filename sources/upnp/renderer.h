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
    virtual void OnTags(GPtr<GstTagList> tags) = 0;
    virtual void OnStateChanged(GstState from, GstState to) = 0;
    // The stream's last buffer has reached the sink; rygel's state changes for it follow.
    virtual void OnEndOfStream() = 0;
  };

  // Null after a failure, which is logged.
  static std::unique_ptr<Renderer> Create(const std::string& friendly_name,
                                          const std::vector<NetworkInterface>& interfaces,
                                          Observer& observer);
  // The observer hears nothing afterwards.
  ~Renderer();

  void SetState(GstState state) { gst_element_set_state(playbin_.get(), state); }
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

  Observer& observer_;
  std::vector<NetworkInterface> interfaces_;
  GPtr<_RygelMediaDevice> device_;
  GPtr<GstElement> playbin_;
  GPtr<_RygelMediaPlayer> player_;
  SignalConnection samples_;
  SignalConnection messages_;
};

}  // namespace orvik::upnp
