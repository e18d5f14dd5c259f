/*
 * Carries commands and state between the device's bus and the speaker's controller. run joins the
 * bus, reads the model and the current master, and only then creates the controller, connects it
 * and enters the loop, so the callbacks find controller_, soft_volume_ and active_ already set.
 * Bus callbacks become controller commands, for transport and modes only while active_ is true;
 * speaker callbacks become bus calls. A new track's metadata takes a longer way: it waits for a
 * PLAYING report and is then posted to the loop.
 */
#include "zorev/controller/orvik_controller_interface.h"

#include <cinttypes>
#include <limits>
#include <string_view>

#include "bus/source/member_callback.h"
#include "utility/glib_source.h"
#include "zorev/common/bus_component.h"
#include "zorev/common/log.h"
#include "zorev/common/trace_line.h"

namespace orvik {
namespace {

using Self = OrvikControllerInterface;

constexpr char kSoftVolumeModel[] = "ovi-4ra";
// Later in a track, "previous" starts it over.
constexpr uint32_t kPreviousItemLimitMs = 4000;
// A double, so that dividing a bus percentage by it keeps the fraction: 45 gives 0.45, where
// integer division would give 0.
constexpr double kFullVolumePercent = 100.0;

// The attribute has the compiler check the arguments against the format, as it does for printf.
[[gnu::format(printf, 1, 2)]] void debug_log(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  quarn::writeTraceLine("controller", format, arguments);
  va_end(arguments);
}

// Truncates. A level outside 0 to 1 is not clamped: it gives a percentage that the bus library refuses.
uint32_t percentageOf(double level) {
  constexpr uint32_t kRefused = std::numeric_limits<uint32_t>::max();
  const double percentage = level * kFullVolumePercent;
  // The range is checked before the cast because converting a double that does not fit is
  // undefined. 0.5 gives 50 and 1.2 gives 120, while -0.1 and NaN give kRefused.
  return percentage >= 0 && percentage < kRefused ? static_cast<uint32_t>(percentage) : kRefused;
}

// A value other than ALL or ONE counts as OFF.
quarn::RepeatMode fromBusRepeat(OVDBusQueueRepeat repeat) {
  if (repeat == OVDBUS_QUEUE_REPEAT_ALL) return quarn::RepeatMode::ALL;
  if (repeat == OVDBUS_QUEUE_REPEAT_ONE) return quarn::RepeatMode::ONE;
  return quarn::RepeatMode::OFF;
}

OVDBusQueueRepeat toBusRepeat(quarn::RepeatMode mode) {
  if (mode == quarn::RepeatMode::ALL) return OVDBUS_QUEUE_REPEAT_ALL;
  if (mode == quarn::RepeatMode::ONE) return OVDBUS_QUEUE_REPEAT_ONE;
  return OVDBUS_QUEUE_REPEAT_OFF;
}

}  // namespace

OrvikControllerInterface::OrvikControllerInterface() { debug_log("Init ZorevControl"); }

OrvikControllerInterface::~OrvikControllerInterface() {
  debug_log("shutdown ZorevControl");
  // Done here because disconnect waits for the last speaker callback, which may use members that
  // are destroyed before controller_, such as unpublished_media_. The pointer is null if run was
  // never called.
  if (controller_) controller_->disconnect();
}

void OrvikControllerInterface::run(MainLoop& main_loop) {
  debug_log("Orvik Zorev Controller");
  joinBus();

  const std::string model = bus_.ReadText(ovdbus_get_model).value_or("");
  debug_log("Model string : %s", model.c_str());
  // A model that could not be read compares as empty text and so selects the hard volume.
  soft_volume_ = model == kSoftVolumeModel;
  // If the master cannot be read, the comparison is false and the bridge starts inactive.
  active_ = bus_.ReadText(ovdbus_get_current_master) == quarn::kPlayerComponentId;

  controller_ = quarn::Controller::create(quarn::kDefaultControllerSocketPath, this, true);
  debug_log("Connecting to service....");
  // Returns while the attempts go on in the background. Their outcome is only logged, and the loop
  // runs either way.
  controller_->connect();
  controller_->setMinLogLevel(quarn::QuarnLogger::kLevelInfo);
  debug_log("Starting controller gmain loop");
  main_loop.Run();
}

// Each failure is logged and the start goes on, so run still connects to the speaker without a
// working bus.
void OrvikControllerInterface::joinBus() {
  ovdbus_log_level(OVDBUS_INFO);
  if (bus_.handle() == 0) debug_log("Failed to init ovdbus...");
  const OVDBusClientCallbacks callbacks{.on_playerrestarted = kCallback<&Self::OnPlayerRestarted>,
                                        .data = this};
  if (!bus_.Connect(quarn::kControlComponentId, callbacks)) debug_log("ovdbus_init failure");

  const OVDBusComponentParams params{
      .is_controller = true,
      .request_bitmask = quarn::kTransportRequests,
      .ctrl_callbacks = {.on_current_master = kCallback<&Self::OnCurrentMaster>,
                         .on_playerstate = kCallback<&Self::OnPlayerState>,
                         .on_progress = kCallback<&Self::OnProgress>,
                         .on_shuffle = kCallback<&Self::OnShuffle>,
                         .on_repeat = kCallback<&Self::OnRepeat>,
                         .on_volume = kCallback<&Self::OnVolume>,
                         .on_request = kCallback<&Self::OnRequest>,
                         .data = this},
      .status_callbacks = {.on_becameactive = kCallback<&Self::OnBecameactive>,
                           .on_becameinactive = kCallback<&Self::OnBecameinactive>,
                           .data = this},
  };
  if (!bus_.Register(params)) debug_log("ovdbus init component failed ");
}

// From the bus to the speaker.

void OrvikControllerInterface::OnPlayerRestarted() {
  debug_log("on_playerrestarted");
  // active_ is left as it is; only a later bus callback changes it.
  controller_->revokeResources();
  if (!bus_.Reregister()) debug_log("ovdbus init component failed");
}

void OrvikControllerInterface::OnRequest(OVDBusRequest request, uint32_t argument) {
  // While another source is the master, the transport keys are meant for that source.
  if (!active_) return;
  debug_log("OnRequest : Type %u Arg : %u", request, argument);
  switch (request) {
    case OVDBUS_REQUEST_NEXT:
      controller_->next();
      // Both packets pass through one sender queue, so play follows next, and a skip made while
      // paused asks for playback too.
      controller_->play();
      break;
    case OVDBUS_REQUEST_PREVIOUS:
      debug_log("OnRequest previous. Current pos : %u", progress_ms_);
      // At 4000 ms or less the speaker goes to the previous item. From 4001 ms the player itself
      // seeks to 0, without a command to the speaker to change the item.
      if (progress_ms_ <= kPreviousItemLimitMs) {
        controller_->previous();
      } else {
        ovdbus_seek_offset(bus_.handle(), 0);
      }
      controller_->play();
      break;
    case OVDBUS_REQUEST_STOP:
      controller_->stop();
      // Stop also gives the resources up, whereas pause below keeps them.
      controller_->revokeResources();
      break;
    case OVDBUS_REQUEST_PAUSE:
      controller_->pause();
      break;
    case OVDBUS_REQUEST_RESUME:
      controller_->play();
      break;
    // Named here so that they do not reach the "Unhandled request" log.
    case OVDBUS_REQUEST_PAUSE_TOGGLE:
    case OVDBUS_REQUEST_SEEK:  // zorev-connectd serves seeks itself
      break;
    default:
      debug_log("Unhandled request");
  }
}

void OrvikControllerInterface::OnCurrentMaster(const char* master_id) {
  debug_log("New master: %s", master_id);
  const bool active = std::string_view(master_id) == quarn::kPlayerComponentId;
  // Sent whenever the master is not our player, even if the bridge was already inactive. master_id
  // must not be null, as string_view measures it.
  if (!active) controller_->revokeResources();
  active_ = active;
  debug_log(active ? "Active" : "Inactive");
}

void OrvikControllerInterface::OnBecameactive() {
  debug_log("OnBecameactive");
  active_ = true;
}

void OrvikControllerInterface::OnBecameinactive() {
  debug_log("OnBecameinactive");
  // active_ is not cleared here: it turns false in OnCurrentMaster, when another master is named.
  controller_->revokeResources();
}

void OrvikControllerInterface::OnVolume(int32_t percentage, bool mute, const char* caller_id) {
  // Without this return, a volume set from an app would come back from the bus and be sent to the
  // speaker again.
  if (std::string_view(caller_id) == quarn::kControlComponentId) return;  // the echo of our own change
  // Recorded before sending, so that if the speaker reports the same mute back, onVolumeChanged
  // sees no change and leaves the bus's mute alone. There is no check of active_: the apps follow
  // the device's volume even while another source plays.
  muted_ = mute;
  controller_->setVolume(percentage / kFullVolumePercent, mute);
}

void OrvikControllerInterface::OnShuffle(bool enable) {
  if (!active_) return;
  debug_log("onshuffle = %d", enable);
  controller_->setShuffle(enable);
  // Applies the mode to the player as well. This runs onShuffleChanged on the main loop, and
  // OnRepeat does the same with onRepeatModeChanged, so neither may touch the receiver thread's
  // members.
  onShuffleChanged(enable);
}

void OrvikControllerInterface::OnRepeat(OVDBusQueueRepeat repeat) {
  if (!active_) return;
  debug_log("onrepeat = %u", repeat);
  controller_->setRepeatMode(fromBusRepeat(repeat));
  onRepeatModeChanged(fromBusRepeat(repeat));
}

void OrvikControllerInterface::OnProgress(uint32_t elapsed_ms) {
  // Another source's position must not decide what "previous" does.
  if (active_) progress_ms_ = elapsed_ms;
}

void OrvikControllerInterface::OnPlayerState(OVDBusPlaybackState state) {
  if (active_) debug_log("OnPlayerState: %u", state);
}

// From the speaker to the bus.

void OrvikControllerInterface::onConnected() { debug_log("onConnected"); }

// Nothing here reconnects; the bridge stays on the bus without a speaker link.
void OrvikControllerInterface::onDisconnected(quarn::Reason reason) {
  debug_log("onDisconnected : Reason %d", static_cast<int>(reason));
}

void OrvikControllerInterface::onConnectionFailed(quarn::Reason reason) {
  debug_log("onConnectionFailed: Reason %d", static_cast<int>(reason));
}

void OrvikControllerInterface::onServiceStateChanged(quarn::ServiceState state) {
  debug_log("onServiceStateChanged New state %d", static_cast<int>(state));
}

void OrvikControllerInterface::onRequestResources() {
  debug_log("onRequestResources");
  // Granted at once, whatever active_ says.
  controller_->grantResources();
}

void OrvikControllerInterface::onReleaseResources() {
  debug_log("onReleaseResources");
  controller_->revokeResources();
}

void OrvikControllerInterface::onSessionStateChanged(quarn::SessionState, const std::string&,
                                                     const std::string&) {
  debug_log("onSessionStateChanged");
}

void OrvikControllerInterface::onMediaChanged(const quarn::MediaInfo& info) {
  debug_log("onMediaChanged");
  debug_log("Title: %s", info.title.c_str());
  debug_log("Duration: %" PRIu64, info.duration);
  debug_log("Album: %s", info.album_title.c_str());
  debug_log("Artist size: %zu", info.artists.size());
  for (const std::string& artist : info.artists) debug_log("%s", artist.c_str());
  debug_log("low URL: %s", info.low.url.c_str());
  // Only the newest track is kept: if a second arrives before a PLAYING report, the first is not
  // published.
  unpublished_media_ = info;
}

void OrvikControllerInterface::onAudioFormatUpdated(const quarn::AudioFormat& format) {
  debug_log("onAudioFormatUpdated");
  debug_log("Bits per sample: %d Bitrate: %d Sampling rate: %d", format.bits_per_sample, format.bitrate,
            format.sampling_rate);
}

// Reports repeat as a track plays, so only changes are logged. If the bridge is inactive, the
// metadata stays pending until the first PLAYING report that finds it active.
void OrvikControllerInterface::onPlayerStatusChanged(quarn::PlaybackState state, uint64_t) {
  if (state != last_player_state_) debug_log("onPlayerStatusChanged %d", static_cast<int>(state));
  last_player_state_ = state;
  // Not only on a change of state: a gapless move to the next track stays PLAYING throughout.
  if (state == quarn::PlaybackState::PLAYING && active_ && unpublished_media_) {
    // The speaker's report can overtake the player's signals, and the bus library would then write to the
    // item before. Once the player has answered a call, those signals wait on the loop, ahead of what is
    // posted.
    uint32_t ignored = 0;
    ovdbus_get_progress(bus_.handle(), &ignored);
    // The lambda takes its own copy because it runs later on the main loop, while
    // unpublished_media_ belongs to this thread and is emptied on the next line.
    PostToContext([this, media = *unpublished_media_] { publishMetadata(media); });
    // Otherwise each further PLAYING report would publish the same track again.
    unpublished_media_.reset();
  }
}

// The struct borrows pointers into info, so info must stay alive and unchanged until
// ovdbus_set_metadata returns.
void OrvikControllerInterface::publishMetadata(const quarn::MediaInfo& info) {
  OVDBusMetadata metadata;
  ovdbus_init_metadata(&metadata);
  metadata.track_name = info.title.c_str();
  metadata.album_name = info.album_title.c_str();
  // Only the first artist is shown; front on an empty list would be undefined.
  metadata.artist_name = info.artists.empty() ? "" : info.artists.front().c_str();
  metadata.thumbnail_uri = info.low.url.c_str();
  ovdbus_set_metadata(bus_.handle(), &metadata);
}

void OrvikControllerInterface::onPlaybackError(uint32_t) { debug_log("onPlaybackError"); }

void OrvikControllerInterface::onVolumeChanged(double level, bool mute) {
  // Read for the log line alone; it plays no part in the new volume.
  int32_t hard_volume = 0;
  ovdbus_get_hard_volume(bus_.handle(), &hard_volume);
  debug_log("[Zorev] onVolumeChanged : %f Mute : %d OV Vol %d Softvolume %d", level, mute, hard_volume,
            soft_volume_);
  if (soft_volume_) {
    // A mute is sent as volume 0 here, so level 0.5 gives 0 when muted and 50 otherwise. The hard
    // volume below is set to the level even when muted.
    ovdbus_set_soft_volume(bus_.handle(), mute ? 0 : percentageOf(level));
  } else {
    ovdbus_set_hard_volume(bus_.handle(), percentageOf(level));
  }
  // OnVolume writes muted_ from the main loop, so the old value is read and replaced in one step.
  // Dragging a volume slider repeats the same mute and returns here, without further mute calls.
  if (muted_.exchange(mute) == mute) return;
  if (mute) {
    ovdbus_mute(bus_.handle());
  } else {
    ovdbus_unmute(bus_.handle());
  }
}

void OrvikControllerInterface::onShuffleChanged(bool enable) {
  // Besides the mode, this call turns the player's auto-next on, which gapless playback needs.
  ovdbus_shuffle(bus_.handle(), enable);
  debug_log("onShuffleChanged : %d", enable);
}

void OrvikControllerInterface::onRepeatModeChanged(quarn::RepeatMode mode) {
  ovdbus_repeat(bus_.handle(), toBusRepeat(mode));
  debug_log("onRepeatModeChanged %u", toBusRepeat(mode));
}

void OrvikControllerInterface::onInterrupted(bool) { debug_log("onInterrupted"); }

}  // namespace orvik
