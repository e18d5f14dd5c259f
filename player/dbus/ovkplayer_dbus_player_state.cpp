#include "player/dbus/ovkplayer_dbus_player_state.h"

#include <cinttypes>

#include "bus/codegen/bus_names.h"
#include "player/dbus/playable_properties.h"
#include "utility/debug_log.h"
#include "utility/expect.h"

namespace orvik {
namespace {

// The only error number that PlaybackError has.
constexpr guint kPlaybackFailed = 1;

}  // namespace

class OVKPlayerDBusPlayerState::OVKPlayerDBusStateObserverType final : public OVKPlayerDBusStateObserver {
 public:
  explicit OVKPlayerDBusStateObserverType(OVKPlayerDBusPlayerState& server) : server_(server) {}

  void Notify(const Event& event) override {
    std::visit([this](const auto& notification) { server_.On(notification); }, event);
  }

 private:
  OVKPlayerDBusPlayerState& server_;
};

OVKPlayerDBusPlayerState::OVKPlayerDBusPlayerState(const ServiceContext& context)
    : context_(context),
      player_state_skeleton_(ovkdbus_player_state_skeleton_new()),
      interface_(player_state_skeleton_, context.connection, bus_names::kPlayerStatePath),
      state_observer_(std::make_shared<OVKPlayerDBusStateObserverType>(*this)),
      subscription_(context.player, context.state, [this](const PlayerEvent& event) {
        OnPlayerEvent(event);
        return std::nullopt;
      }) {
  context_.state.SetObserver(state_observer_);
  interface_.Serve("handle-get-state", this, &OVKPlayerDBusPlayerState::GetState);
  interface_.Serve("handle-get-progress", this, &OVKPlayerDBusPlayerState::GetProgress);
  interface_.Serve("handle-get-poll-period", this, &OVKPlayerDBusPlayerState::GetPollPeriod);
  ovkdbus_player_state_set_state(player_state_skeleton_,
                                 static_cast<guint>(context_.player.PlaybackGetState()));
  DebugLog::Output(DebugLog::INFO, "OVKPlayerDBusPlayerState: Instantiated at %s\n",
                   bus_names::kPlayerStatePath);
}

OVKPlayerDBusPlayerState::~OVKPlayerDBusPlayerState() { context_.state.SetObserver({}); }

// The player's own state, whatever a component has put into the property.
Reply OVKPlayerDBusPlayerState::GetState() {
  return Reply::With("(u)", static_cast<guint>(context_.player.PlaybackGetState()));
}

Reply OVKPlayerDBusPlayerState::GetProgress() {
  const auto position_ms = context_.player.PlaybackGetPosition();
  const std::lock_guard lock(mutex_);
  return Reply::With("(u)", position_ms ? progress_.ProgressAt(*position_ms) : 0u);
}

Reply OVKPlayerDBusPlayerState::GetPollPeriod() {
  return Reply::With("(u)", static_cast<guint>(context_.player.PlaybackGetPollPeriod()));
}

void OVKPlayerDBusPlayerState::On(const OVKPlayerDBusStateObserver::DBusPlayableChange& change) {
  if (std::string_view(change.statespec->name) != "track-uid") return;
  const std::lock_guard lock(mutex_);
  if (!current_published_id_) return;
  const auto published_id = TextProperty(change.object, "published-id");
  if (!OVK_EXPECT(published_id.has_value()) || published_id != current_published_id_) return;

  const auto track_uid = TextProperty(change.object, "track-uid");
  OVK_EXPECT(track_uid.has_value());
  DebugLog::Output(DebugLog::INFO, "published_id: %s track_uid: %s\n", published_id->c_str(),
                   track_uid.value_or("").c_str());
  if (!single_track_item_) progress_.BeginTrack();
}

void OVKPlayerDBusPlayerState::On(const OVKPlayerDBusStateObserver::SetProgressOffset& offset) {
  const std::lock_guard lock(mutex_);
  const ProgressTracker::Jump jump = progress_.SetOffset(offset.offset_ms);
  if (offset.send_signal) ovkdbus_player_state_emit_progress_seek(player_state_skeleton_, jump.from, jump.to);
  DebugLog::Output(DebugLog::VERBOSE, "SetProgressOffset: %" PRIu32 "\n", offset.offset_ms);
}

void OVKPlayerDBusPlayerState::On(const OVKPlayerDBusStateObserver::PlaybackState& state) {
  const guint published = ovkdbus_player_state_get_state(player_state_skeleton_);
  DebugLog::Output(published == state.playback_state ? DebugLog::VERBOSE : DebugLog::INFO,
                   "Component overrides PlaybackState: %d->%d\n", published, state.playback_state);
  ovkdbus_player_state_set_state(player_state_skeleton_, state.playback_state);
}

void OVKPlayerDBusPlayerState::OnPlayerEvent(const PlayerEvent& event) {
  const std::lock_guard lock(mutex_);
  switch (event.type) {
    case PlayerEventType::Position:
      OVK_ASSERT(event.position_ms.has_value());
      ovkdbus_player_state_set_progress(player_state_skeleton_, progress_.ProgressAt(*event.position_ms));
      progress_.SetPosition(*event.position_ms);
      return CheckTrackEnding();
    case PlayerEventType::Duration:
      OVK_ASSERT(event.duration_ms.has_value());
      progress_.SetDuration(*event.duration_ms);
      return CheckTrackEnding();
    case PlayerEventType::Error:
      return ovkdbus_player_state_emit_playback_error(player_state_skeleton_, kPlaybackFailed);
    case PlayerEventType::Warning:
      OVK_ASSERT(event.warning.has_value());
      return ovkdbus_player_state_emit_warning(player_state_skeleton_, event.warning->c_str());
    case PlayerEventType::State:
      OVK_ASSERT(event.playback_state.has_value());
      ovkdbus_player_state_set_state(player_state_skeleton_, static_cast<guint>(*event.playback_state));
      if (event.playback_state == OVKPlaybackState::Idle) ResetProgress();
      return interface_.Flush();
    case PlayerEventType::SeekComplete:
      return OnSeekComplete(event);
    case PlayerEventType::EOS:
      return ovkdbus_player_state_emit_track_ended(player_state_skeleton_);
    case PlayerEventType::QueuePosition:
      return OnQueuePosition(event);
    default:
      return;
  }
}

void OVKPlayerDBusPlayerState::OnSeekComplete(const PlayerEvent& event) {
  OVK_ASSERT(event.position_ms.has_value() && event.preseek_position_ms.has_value());
  progress_.CompleteSeek(*event.position_ms);
  const auto progress_ms = static_cast<guint>(*event.position_ms);
  ovkdbus_player_state_set_progress(player_state_skeleton_, progress_ms);
  ovkdbus_player_state_emit_progress_seek(player_state_skeleton_,
                                          static_cast<guint>(*event.preseek_position_ms), progress_ms);
  CheckTrackEnding();
}

void OVKPlayerDBusPlayerState::OnQueuePosition(const PlayerEvent& event) {
  OVK_ASSERT(event.playable.has_value() && context_.state.IsPublishedIdValid(event.playable->published_id));
  ResetProgress();
  current_published_id_ = event.playable->published_id;
  single_track_item_ = event.playable->CanSeek();
}

void OVKPlayerDBusPlayerState::ResetProgress() {
  progress_.Reset();
  ovkdbus_player_state_set_progress(player_state_skeleton_, 0);
}

void OVKPlayerDBusPlayerState::CheckTrackEnding() {
  const auto ending = progress_.TakeTrackEnding();
  if (!ending) return;
  DebugLog::Output(DebugLog::INFO, "Emit track ending: Duration: %" PRId64 " Position: %" PRIu32 "\n",
                   ending->duration, ending->progress);
  ovkdbus_player_state_emit_track_ending(player_state_skeleton_);
}

}  // namespace orvik
