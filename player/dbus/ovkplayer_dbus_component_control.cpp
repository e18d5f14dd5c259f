#include "player/dbus/ovkplayer_dbus_component_control.h"

#include <algorithm>

#include "utility/debug_log.h"
#include "utility/expect.h"

namespace orvik {
namespace {

// It keeps its own playlist, so stepping through the player's queue would mean nothing.
constexpr std::string_view kMediaCenterPath = "/com/vantrell/component/mediacenter";

OVKRepeatMode NumberToRepeatMode(guint number) {
  const OVKRepeatMode mode{number};
  return OVK_EXPECT(mode < OVKRepeatMode::Undefined) ? mode : OVKRepeatMode::Off;
}

OVKRepeatOverrideMode NumberToRepeatOverrideMode(guint number) {
  return std::min(OVKRepeatOverrideMode{number}, OVKRepeatOverrideMode::Undefined);
}

}  // namespace

OVKPlayerDBusComponentControl::OVKPlayerDBusComponentControl(OVKPlayerDBusComponent& registry,
                                                             const ServiceContext& context,
                                                             const std::string& path,
                                                             const MethodGuard& guard)
    : registry_(registry),
      player_(context.player),
      state_(context.state),
      path_(path),
      component_control_skeleton_(ovkdbus_component_control_skeleton_new()),
      interface_(component_control_skeleton_, context.connection, path) {
  using Control = OVKPlayerDBusComponentControl;
  interface_.Serve("handle-master", this, &Control::Master);
  interface_.Serve("handle-get-soft-volume", this, &Control::GetSoftVolume);

  const auto guarded = [&](const char* signal, auto method) {
    interface_.Serve(signal, this, method, guard);
  };
  guarded("handle-next", &Control::Next);
  guarded("handle-previous", &Control::Previous);
  guarded("handle-stop", &Control::Stop);
  guarded("handle-pause", &Control::Pause);
  guarded("handle-pause-toggle", &Control::PauseToggle);
  guarded("handle-resume", &Control::Resume);
  guarded("handle-seek-offset", &Control::SeekOffset);
  guarded("handle-notify-standby", &Control::NotifyStandby);
  guarded("handle-repeat", &Control::Repeat);
  guarded("handle-repeat-override", &Control::RepeatOverride);
  guarded("handle-repeat-cycle", &Control::RepeatCycle);
  guarded("handle-repeat-toggle", &Control::RepeatToggle);
  guarded("handle-shuffle", &Control::Shuffle);
  guarded("handle-shuffle-toggle", &Control::ShuffleToggle);
  guarded("handle-set-soft-volume", &Control::SetSoftVolume);
  guarded("handle-flush", &Control::Flush);
  guarded("handle-notify-playback-state", &Control::NotifyPlaybackState);
  guarded("handle-set-progress-offset", &Control::SetProgressOffset);
  DebugLog::Output(DebugLog::INFO, "OVKPlayerDBusComponentControl: Instantiated at %s\n", path_.c_str());
}

OVKPlayerDBusComponentControl::~OVKPlayerDBusComponentControl() {
  DebugLog::Output(DebugLog::INFO, "OVKPlayerDBusComponentControl: Deinstantiated at %s\n", path_.c_str());
}

// What plays goes on: the old master sees CurrentMaster change and stops, or the new one starts something.
Reply OVKPlayerDBusComponentControl::Master() {
  LogCall("Master");
  registry_.SetMasterComponent(path_);
  state_.NotifySetProgressOffset(/*send_signal=*/false, 0);
  player_.PlaybackSetSoftVolume(100);
  player_.PlaybackSetRepeatOverrideMode(OVKRepeatOverrideMode::Disabled);
  return Reply::With("(b)", TRUE);
}

Reply OVKPlayerDBusComponentControl::GetSoftVolume() {
  return Reply::With("(u)", player_.PlaybackGetSoftVolume());
}

void OVKPlayerDBusComponentControl::Next() {
  LogCall("Next");
  const std::string owner = GetPlayableComponent();
  if (HandOff(owner, ComponentRequest::kNext)) return;
  if (owner == kMediaCenterPath)
    return ovkdbus_component_control_emit_next_requested(component_control_skeleton_);

  if (const int next = player_.QueueGetNextPosition(); next < player_.QueueGetSize()) {
    player_.QueueSetPosition(next);
    player_.PlaybackStart();
  } else {
    player_.QueueSetPosition(0);
    player_.PlaybackStop();
  }
}

void OVKPlayerDBusComponentControl::Previous() {
  LogCall("Previous");
  const std::string owner = GetPlayableComponent();
  if (HandOff(owner, ComponentRequest::kPrevious)) return;
  if (owner == kMediaCenterPath)
    return ovkdbus_component_control_emit_previous_requested(component_control_skeleton_);

  player_.QueueSetPosition(std::max(player_.QueueGetPosition() - 1, 0));
  player_.PlaybackStart();
}

void OVKPlayerDBusComponentControl::Stop() {
  LogCall("Stop");
  if (!HandOff(GetPlayableComponent(), ComponentRequest::kStop)) player_.PlaybackStop();
}

void OVKPlayerDBusComponentControl::Pause() {
  LogCall("Pause");
  if (!HandOff(GetPlayableComponent(), ComponentRequest::kPause)) player_.PlaybackPause(true);
}

void OVKPlayerDBusComponentControl::PauseToggle() {
  LogCall("PauseToggle");
  if (HandOff(GetPlayableComponent(), ComponentRequest::kPauseToggle)) return;
  const OVKPlaybackState state = player_.PlaybackGetState();
  if (state != OVKPlaybackState::Idle) player_.PlaybackPause(state == OVKPlaybackState::Playing);
}

void OVKPlayerDBusComponentControl::Resume() {
  LogCall("Resume");
  if (HandOff(GetPlayableComponent(), ComponentRequest::kResume)) return;
  if (player_.PlaybackGetState() == OVKPlaybackState::Paused) player_.PlaybackPause(false);
}

void OVKPlayerDBusComponentControl::SeekOffset(guint offset_ms) {
  if (!HandOff(GetPlayableComponent(), ComponentRequest::kSeek, offset_ms))
    player_.PlaybackSetPosition(offset_ms);
}

void OVKPlayerDBusComponentControl::NotifyStandby() {
  LogCall("Standby");
  registry_.EmitRequest(ComponentRequest::kStandby);
}

void OVKPlayerDBusComponentControl::Repeat(guint mode) {
  DebugLog::Output(DebugLog::INFO, "Repeat: %s mode: %d\n", path_.c_str(), mode);
  player_.PlaybackSetRepeatMode(NumberToRepeatMode(mode));
}

void OVKPlayerDBusComponentControl::RepeatOverride(guint mode) {
  DebugLog::Output(DebugLog::INFO, "RepeatOverride: %s mode: %d\n", path_.c_str(), mode);
  player_.PlaybackSetRepeatOverrideMode(NumberToRepeatOverrideMode(mode));
}

void OVKPlayerDBusComponentControl::RepeatCycle() {
  LogCall("RepeatCycle");
  const OVKRepeatMode mode = player_.PlaybackGetRepeatMode();
  OVK_EXPECT(mode != OVKRepeatMode::Undefined);
  player_.PlaybackSetRepeatMode(mode == OVKRepeatMode::Off     ? OVKRepeatMode::Queue
                                : mode == OVKRepeatMode::Queue ? OVKRepeatMode::Track
                                                               : OVKRepeatMode::Off);
}

void OVKPlayerDBusComponentControl::RepeatToggle() {
  LogCall("RepeatToggle");
  const OVKRepeatMode mode = player_.PlaybackGetRepeatMode();
  OVK_EXPECT(mode != OVKRepeatMode::Undefined);
  player_.PlaybackSetRepeatMode(mode == OVKRepeatMode::Off ? OVKRepeatMode::Queue : OVKRepeatMode::Off);
}

// Either way this turns auto-next on, and nothing on the bus turns it off again.
void OVKPlayerDBusComponentControl::Shuffle(gboolean enable) {
  DebugLog::Output(DebugLog::INFO, "Shuffle: %s set_enable: %d\n", path_.c_str(), enable);
  player_.PlaybackSetAutoNext(enable ? OVKAutoNext::Shuffle : OVKAutoNext::Linear);
}

void OVKPlayerDBusComponentControl::ShuffleToggle() {
  LogCall("ShuffleToggle");
  const OVKAutoNext autonext = player_.PlaybackGetAutoNext();
  const bool enable = OVK_EXPECT(autonext != OVKAutoNext::Undefined) && autonext != OVKAutoNext::Shuffle;
  player_.PlaybackSetAutoNext(enable ? OVKAutoNext::Shuffle : OVKAutoNext::Linear);
}

void OVKPlayerDBusComponentControl::SetSoftVolume(guint percentage) {
  DebugLog::Output(DebugLog::INFO, "SetSoftVolume: %s Percentage %u\n", path_.c_str(), percentage);
  player_.PlaybackSetSoftVolume(percentage);
}

void OVKPlayerDBusComponentControl::Flush() {
  DebugLog::Output(DebugLog::INFO, "Flush\n");
  player_.PlaybackFlush();
}

void OVKPlayerDBusComponentControl::NotifyPlaybackState(guint state) { state_.NotifyPlaybackState(state); }

void OVKPlayerDBusComponentControl::SetProgressOffset(gboolean notify, guint offset_ms) {
  state_.NotifySetProgressOffset(notify, offset_ms);
}

std::string OVKPlayerDBusComponentControl::GetPlayableComponent() const {
  const auto position = player_.QueueGetOrderedPosition(std::nullopt);
  const auto playable = position ? player_.QueueGetItemAt(*position) : std::nullopt;
  return playable ? playable->component : "";
}

bool OVKPlayerDBusComponentControl::HandOff(const std::string& playable_component, ComponentRequest request,
                                            uint32_t argument) {
  if (playable_component == path_ || !registry_.CheckComponentRequestBitmask(playable_component, request))
    return false;
  DebugLog::Output(DebugLog::INFO, "ComponentControl: %s request %d handoff to component: %s \n",
                   path_.c_str(), static_cast<int>(request), playable_component.c_str());
  registry_.EmitRequest(request, argument);
  return true;
}

void OVKPlayerDBusComponentControl::LogCall(const char* method) const {
  DebugLog::Output(DebugLog::INFO, "%s: %s\n", method, path_.c_str());
}

}  // namespace orvik
