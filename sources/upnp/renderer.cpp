#include "sources/upnp/renderer.h"

#include <mutex>
#include <utility>

#include <gst/app/gstappsink.h>
#include <gst/audio/audio.h>
#include <rygel-renderer-gst.h>

#include "sources/upnp/curl_http_source.h"
#include "sources/upnp/http_connections.h"
#include "sources/upnp/metadata_escaping.h"
#include "sources/upnp/play_while_playing.h"
#include "sources/upnp/protocol_list.h"
#include "sources/upnp/root_device_announcer.h"
#include "sources/upnp/root_devices.h"
#include "sources/upnp/source_bin_stops.h"
#include "sources/upnp/source_headers.h"
#include "sources/upnp/ssdp_searches.h"
#include "sources/upnp/volume_through_mute.h"
#include "utility/c_ptr.h"

namespace orvik::upnp {
namespace {

// rygel's controller answers each notification of its player's state that reads "EOS" with an idle callback
// that moves to the next URI or, without one, stops the playbin. That stop notifies again while the state
// still reads "EOS" (it changes once the playbin is down), which queues a second stop. At idle priority the
// second one can run after a control point, seeing STOPPED, has sent the next track and Play, and it stops
// that track, perhaps while its source is still finding its type, where the state change can deadlock against
// the streaming thread. So a notification that repeats an end goes no further. It must be connected before
// rygel's controller exists.
void PassEachEndOnce(RygelMediaPlayer* player) {
  const GCallback notified = G_CALLBACK(+[](GObject* player, GParamSpec*, gpointer) {
    static bool ended = false;  // by the last notification that passed; on the main loop
    const auto state = Adopt(rygel_media_player_get_playback_state(RYGEL_MEDIA_PLAYER(player)));
    const bool end = g_strcmp0(state.get(), "EOS") == 0;
    if (end && ended) return g_signal_stop_emission_by_name(player, "notify::playback-state");
    ended = end;
  });
  g_signal_connect(player, "notify::playback-state", notified, nullptr);
}

// rygel asks GStreamer for "playbin3", whose source bin (in GStreamer 1.22) can deadlock when the pipeline
// goes down while the stream's type is still being found: the state change holds the source bin's state lock
// and waits for the type finder's stream lock, while the type finder's callback waits for that state lock. A
// control point's Stop or new URI right after Play does just that, and the renderer hangs for good. So in
// this process the name "playbin3" makes the classic playbin, which decodes the same streams without that
// bin. Must run before rygel's player exists; the registry of other processes is untouched.
void DecodeWithTheClassicPlaybin() {
  GstRegistry* registry = gst_registry_get();
  const auto classic = Adopt(gst_registry_lookup_feature(registry, "playbin"));
  const auto loaded = classic ? Adopt(gst_plugin_feature_load(classic.get())) : nullptr;
  const GType type = loaded ? gst_element_factory_get_element_type(GST_ELEMENT_FACTORY(loaded.get())) : 0;
  if (!type || g_str_equal(g_type_name(type), "GstPlayBin3")) {
    ovdbus_log(OVDBUS_WARNING, "Rend: No classic playbin; rygel decodes with playbin3");
    return;
  }
  if (const auto playbin3 = Adopt(gst_registry_lookup_feature(registry, "playbin3"))) {
    gst_registry_remove_feature(registry, playbin3.get());
  }
  gst_element_register(nullptr, "playbin3", GST_RANK_NONE, type);
}

// rygel's one player, made on the first call.
GPtr<RygelMediaPlayer> Player(GError** error) {
  static std::once_flag classic;
  std::call_once(classic, [] {
    DecodeWithTheClassicPlaybin();
    PreferCurlHttpSource();
    StopTheSourcesBeforeThePlaybin();
  });
  return Adopt(RYGEL_MEDIA_PLAYER(rygel_playbin_player_instance(error)));
}

bool Transitioning(GObject* player) {
  const auto state = Adopt(rygel_media_player_get_playback_state(RYGEL_MEDIA_PLAYER(player)));
  return g_strcmp0(state.get(), "TRANSITIONING") == 0;
}

GstState TargetOf(GstElement* element) {
  GST_OBJECT_LOCK(element);
  const GstState state = GST_STATE_TARGET(element);
  GST_OBJECT_UNLOCK(element);
  return state;
}

// rygel's player reads "TRANSITIONING" from a Play, Pause or Stop until its playbin gets there. A new URI in
// that time sets the playbin to READY and, for that state, goes no further: the playbin stays at READY, the
// player reads "TRANSITIONING" for ever and every later Play is refused ("Transition not available"). So the
// change that was under way is asked for again, now for the new URI.
void FinishChangesCutShortByANewUri(RygelMediaPlayer* player, GstElement* playbin) {
  // The playbin's target as rygel began its last change; on the main loop.
  static GstState heading = GST_STATE_VOID_PENDING;
  const auto began = +[](GObject* player, GParamSpec*, GstElement* playbin) {
    if (Transitioning(player)) heading = TargetOf(playbin);
  };
  const auto new_uri = +[](GObject* player, GParamSpec*, GstElement* playbin) {
    if (!Transitioning(player) || TargetOf(playbin) != GST_STATE_READY) return;
    constexpr std::pair<GstState, const char*> kRequests[] = {
        {GST_STATE_PLAYING, "PLAYING"}, {GST_STATE_PAUSED, "PAUSED_PLAYBACK"}, {GST_STATE_NULL, "STOPPED"}};
    for (const auto& [state, request] : kRequests) {
      if (state == heading) rygel_media_player_set_playback_state(RYGEL_MEDIA_PLAYER(player), request);
    }
  };
  g_signal_connect(player, "notify::playback-state", G_CALLBACK(began), playbin);
  g_signal_connect(player, "notify::uri", G_CALLBACK(new_uri), playbin);
}

// rygel's player sets its playbin to the state that each of its state changes reports as reached. Two quick
// changes, such as a Pause and a Play of two control points, leave two reports queued that are both behind:
// each one, read in turn, sets the playbin back, which queues the next stale report, and the two chase each
// other for good, starving the main loop. A report whose state the playbin has left since goes to rygel no
// more; the latest change's own report follows.
bool IsStale(GstMessage* message, GstElement* playbin) {
  if (GST_MESSAGE_TYPE(message) != GST_MESSAGE_STATE_CHANGED) return false;
  GstState reached;
  GstState pending;
  gst_message_parse_state_changed(message, nullptr, &reached, &pending);
  if (pending != GST_STATE_VOID_PENDING) return false;  // rygel waits for the last step
  GST_OBJECT_LOCK(playbin);
  const bool left = GST_STATE(playbin) != reached || GST_STATE_PENDING(playbin) != GST_STATE_VOID_PENDING;
  GST_OBJECT_UNLOCK(playbin);
  return left;
}

constexpr char kSinkCaps[] = "audio/x-raw, channels=(int)2, format=(string){S16LE, S24LE, S32LE}";

void AddIcon(RygelPlugin* plugin) {
  const CPtr<RygelIconInfo, rygel_icon_info_unref> icon(rygel_icon_info_new("image/png", "png"));
  icon->depth = 24;
  icon->width = icon->height = 120;
  icon->uri = g_strdup("file:///opt/orvik/data/dlna/icon-flat-120x120.png");
  rygel_plugin_add_icon(plugin, icon.get());
}

std::optional<uint32_t> QueryMs(decltype(gst_element_query_position)* query, GstElement* element) {
  gint64 time = 0;
  if (!query(element, GST_FORMAT_TIME, &time) || time < 0) return std::nullopt;
  return static_cast<uint32_t>(GST_TIME_AS_MSECONDS(time));
}

PcmFormat FormatOf(GstSample* sample) {
  GstAudioInfo info;
  const GstCaps* caps = gst_sample_get_caps(sample);
  if (!caps || !gst_audio_info_from_caps(&info, caps)) return {};
  return {.rate = static_cast<uint32_t>(GST_AUDIO_INFO_RATE(&info)),
          .bits = static_cast<uint8_t>(GST_AUDIO_INFO_DEPTH(&info)),
          .channels = static_cast<uint8_t>(GST_AUDIO_INFO_CHANNELS(&info))};
}

}  // namespace

void StartAtFullVolume() {
  if (const auto player = Player(nullptr)) {
    rygel_media_player_set_volume(player.get(), 1.0);
  }
}

std::unique_ptr<Renderer> Renderer::Create(const std::string& friendly_name,
                                           const std::vector<NetworkInterface>& interfaces,
                                           Observer& observer) {
  ovdbus_log(OVDBUS_INFO, "Creating renderer: host_name: %s", friendly_name.c_str());
  GPtr<GError> error;
  auto player = Player(Out(error));
  if (error) {
    ovdbus_log(OVDBUS_ERROR, "Rend: Failed to get the player instance, error code: %d message: %s",
               error->code, error->message);
    return nullptr;
  }

  std::unique_ptr<Renderer> self(new Renderer(observer));
  self->player_ = std::move(player);
  static std::once_flag hooked;
  std::call_once(hooked, [player = self->player_.get()] {
    BoundHttpConnectionsOfEveryContext();
    BoundSsdpSearchesOfEveryContext();
    PassEachEndOnce(player);  // the player is the same for every renderer
    AnnounceRootDevices();
    KeepVolumeThroughMute(player);
    HearRootDevices(&ListSinkProtocolsWithoutGaps);
    AnswerPlaysWhilePlaying(player);
    GstElement* const playbin = rygel_playbin_player_get_playbin(RYGEL_PLAYBIN_PLAYER(player));
    FinishChangesCutShortByANewUri(player, playbin);
    GiveHttpSourcesRygelsHeaders(player, playbin);
  });
  self->device_ = Adopt(RYGEL_MEDIA_DEVICE(rygel_playbin_renderer_new(friendly_name.c_str())));
  RygelPlugin* const plugin = rygel_media_device_get_plugin(self->device_.get());
  UseRendererDescription(plugin);
  AddIcon(plugin);
  HandOnRootDevicesOf(plugin);
  self->playbin_ = Adopt(rygel_playbin_renderer_get_playbin(RYGEL_PLAYBIN_RENDERER(self->device_.get())));
  self->AttachSinks();
  RygelMediaRendererPlugin* const renderer_plugin = RYGEL_MEDIA_RENDERER_PLUGIN(plugin);
  self->controller_ =
      Adopt(RYGEL_MEDIA_RENDERER_PLUGIN_GET_CLASS(renderer_plugin)->get_controller(renderer_plugin));
  KeepMetadataWhole(self->controller_.get());
  // rygel's player comes with a signal watch on this bus; it is the same player and bus for every renderer.
  const auto bus = Adopt(gst_element_get_bus(self->playbin_.get()));
  static std::once_flag watched;
  std::call_once(watched, gst_bus_remove_signal_watch, bus.get());
  gst_bus_add_watch_full(bus.get(), G_PRIORITY_HIGH, DeliverQueued, self.get(), nullptr);
  self->messages_ = ConnectSignal(
      bus.get(), "message", [renderer = self.get()](GstMessage* message) { renderer->on_message(message); });
  gst_bus_enable_sync_message_emission(bus.get());
  self->posted_states_ =
      ConnectSignal(bus.get(), "sync-message::state-changed",
                    [renderer = self.get()](GstMessage* message) { renderer->OnStatePosted(message); });

  self->interfaces_ = interfaces;
  for (const NetworkInterface& interface : interfaces) {
    ovdbus_log(OVDBUS_INFO, "Rend: Adding %s interface: %s", interface.kind, interface.name.c_str());
    rygel_media_device_add_interface(self->device_.get(), interface.name.c_str());
  }
  return self;
}

Renderer::~Renderer() {
  posted_states_.Disconnect();
  if (sink_pad_) gst_pad_remove_probe(sink_pad_.get(), flush_probe_);
  gst_bus_disable_sync_message_emission(Adopt(gst_element_get_bus(playbin_.get())).get());
  for (const NetworkInterface& interface : interfaces_) {
    rygel_media_device_remove_interface(device_.get(), interface.name.c_str());
  }
  ReleaseEnd();
  SetState(GST_STATE_NULL);
  GstState state;
  GstState pending;
  if (gst_element_get_state(playbin_.get(), &state, &pending, GST_SECOND) != GST_STATE_CHANGE_SUCCESS ||
      state != GST_STATE_NULL || pending != GST_STATE_VOID_PENDING) {
    ovdbus_log(OVDBUS_ERROR, "Rend: Bad state transition");
  }
  // What the teardown queued waits on the bus for the next renderer's watch, as it would without one.
  gst_bus_remove_watch(Adopt(gst_element_get_bus(playbin_.get())).get());
}

void Renderer::AttachSinks() {
  const auto audio_sink = AdoptFloating(gst_element_factory_make("appsink", nullptr));
  const auto video_sink = AdoptFloating(gst_element_factory_make("fakesink", nullptr));
  const auto caps = Adopt(gst_caps_from_string(kSinkCaps));
  g_object_set(audio_sink.get(), "emit-signals", TRUE, "caps", caps.get(), nullptr);
  samples_ = ConnectSignal(audio_sink.get(), "new-sample",
                           [this, sink = audio_sink.get()] { return new_sample(sink); });
  drained_ = ConnectSignal(audio_sink.get(), "eos", [this] { observer_.OnStreamDrained(); });
  sink_pad_ = Adopt(gst_element_get_static_pad(audio_sink.get(), "sink"));
  const GstPadProbeCallback flushed = [](GstPad*, GstPadProbeInfo* info, gpointer self) {
    if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_FLUSH_STOP) {
      static_cast<Renderer*>(self)->observer_.OnSinkFlushed();
    }
    return GST_PAD_PROBE_OK;
  };
  flush_probe_ = gst_pad_add_probe(sink_pad_.get(), GST_PAD_PROBE_TYPE_EVENT_FLUSH, flushed, this, nullptr);
  g_object_set(playbin_.get(), "audio-sink", audio_sink.get(), "video-sink", video_sink.get(), nullptr);
}

GstFlowReturn Renderer::new_sample(GstElement* sink) {
  const auto sample = Adopt(gst_app_sink_pull_sample(GST_APP_SINK(sink)));
  if (!sample) return GST_FLOW_ERROR;
  observer_.OnPcm(FormatOf(sample.get()), Retain(gst_sample_get_buffer(sample.get())));
  return GST_FLOW_OK;
}

// rygel's player takes each state change of its playbin for the current state, so a READY -> NULL that is
// still queued when a control point's Play has set the pipeline going stops it again. GStreamer's own watch
// hands out one message per turn of the loop, and a Stop queues one for every element. This watch hands all
// that are queued to the bus's "message" handlers before the loop reads the next request from the network.
gboolean Renderer::DeliverQueued(GstBus* bus, GstMessage* first, gpointer self) {
  auto& renderer = *static_cast<Renderer*>(self);
  renderer.Deliver(bus, first);
  while (const auto message = Adopt(gst_bus_pop(bus))) renderer.Deliver(bus, message.get());
  return G_SOURCE_CONTINUE;
}

void Renderer::Deliver(GstBus* bus, GstMessage* message) {
  const bool from_playbin = GST_MESSAGE_SRC(message) == GST_OBJECT(playbin_.get());
  if (from_playbin && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS) {
    // Before rygel moves to a next track, whose first samples must not overtake this stream's end.
    if (observer_.OnEndOfStream() && !NextTrackIsSet()) {
      ovdbus_log(OVDBUS_INFO, "Rend: End of stream held until it has been heard");
      held_end_ = Retain(message);
      return;
    }
    held_end_.reset();
  } else if (from_playbin && held_end_ && GST_MESSAGE_TYPE(message) == GST_MESSAGE_STATE_CHANGED) {
    GstState to;
    GstState pending;
    gst_message_parse_state_changed(message, nullptr, &to, &pending);
    // Stopped, given another track or flushed by a seek: what rygel shows now is no longer this end. A pause
    // keeps it, and the pipeline's return to PLAYING posts it again.
    const bool left =
        to <= GST_STATE_READY || (pending != GST_STATE_VOID_PENDING && pending <= GST_STATE_READY);
    if (left || pending != GST_STATE_VOID_PENDING) {
      ovdbus_log(OVDBUS_INFO, "Rend: Held end of stream dropped");
      held_end_.reset();
    }
    if (left) observer_.OnEndLeft();
  }
  if (from_playbin && IsStale(message, playbin_.get())) return on_message(message);
  gst_bus_async_signal_func(bus, message, nullptr);
}

bool Renderer::ReleaseEnd() {
  const auto end = std::move(held_end_);
  if (!end) return false;
  ovdbus_log(OVDBUS_INFO, "Rend: End of stream heard");
  gst_bus_async_signal_func(Adopt(gst_element_get_bus(playbin_.get())).get(), end.get(), nullptr);
  return true;
}

bool Renderer::NextTrackIsSet() const {
  RygelPlayerController* const controller = controller_.get();
  const bool playlist_goes_on =
      rygel_player_controller_get_track(controller) < rygel_player_controller_get_n_tracks(controller);
  const auto next_uri = Adopt(rygel_player_controller_get_next_uri(controller));
  return playlist_goes_on || (next_uri && *next_uri.get() != '\0');
}

void Renderer::on_message(GstMessage* message) {
  if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_TAG) {
    GPtr<GstTagList> tags;
    gst_message_parse_tag(message, Out(tags));
    observer_.OnTags(std::move(tags));
  } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_STATE_CHANGED &&
             GST_MESSAGE_SRC(message) == GST_OBJECT(playbin_.get())) {
    GstState from;
    GstState to;
    gst_message_parse_state_changed(message, &from, &to, nullptr);
    ovdbus_log(OVDBUS_INFO, "Rend: %s -> %s", gst_element_state_get_name(from),
               gst_element_state_get_name(to));
    observer_.OnStateChanged(from, to);
  }
}

// The playbin posts its PAUSED -> READY once its sinks have stopped, and rygel sets a new URI only after
// that: the main loop, which hears of it later, may find the next stream's first samples buffered already.
void Renderer::OnStatePosted(GstMessage* message) {
  if (GST_MESSAGE_SRC(message) != GST_OBJECT(playbin_.get())) return;
  GstState from;
  GstState to;
  gst_message_parse_state_changed(message, &from, &to, nullptr);
  if (from == GST_STATE_PAUSED && to == GST_STATE_READY) observer_.OnStreamLeft();
}

bool Renderer::Seek(std::chrono::microseconds position) {
  return rygel_media_player_seek(player_.get(), position.count());
}

GPtr<char> Renderer::DidlLite() const { return Adopt(rygel_media_player_get_metadata(player_.get())); }

std::chrono::microseconds Renderer::TrackDuration() const {
  return std::chrono::microseconds(rygel_media_player_get_duration(player_.get()));
}

std::optional<uint32_t> Renderer::QueryDurationMs() const {
  return QueryMs(gst_element_query_duration, playbin_.get());
}

std::optional<uint32_t> Renderer::QueryPositionMs() const {
  return QueryMs(gst_element_query_position, playbin_.get());
}

}  // namespace orvik::upnp
