/*
 * Listens to the player's proxies and passes what happens to a component's observer. Start records
 * the current item, then connects the signals; Stop disconnects them and drops the item. Handlers
 * take their values from the signal or from the proxy's cache, bring the remembered item, state or
 * master up to date, and only then notify. The follower and the observer are both reached through
 * weak pointers, so an event that arrives after either is gone is dropped.
 */
#include "bus/component/player_follower.h"

#include <bit>

#include "bus/codegen/bus_names.h"
#include "bus/component/playable_records.h"
#include "utility/debug_log.h"
#include "utility/expect.h"
#include "utility/secret.h"

namespace orvik {
namespace {

using Observer = OVDBusComponentObserver;

// Copies of the texts that identify an item, so that old and new can still be compared once the
// old proxy has been released.
struct ItemIdentity {
  std::string published_id;
  std::string track_uid;
  std::string component;
};

// Makes an uncached property the same as an empty one, which FindPlayable in turn treats as no
// item.
std::string TextProperty(gpointer proxy, const char* name) {
  return CachedProperty<std::string>(proxy, name).value_or("");
}

// `age` is "Old" or "New", for the log.
ItemIdentity Identify(OVKDBusPlayable* playable, const char* age) {
  // No item gives three empty texts, so a change from or to nothing goes through the same
  // comparisons as any other.
  if (!playable) return {};
  ItemIdentity item{TextProperty(playable, "PublishedId"), TextProperty(playable, "TrackUid"),
                    TextProperty(playable, "Component")};
  DebugLog::Output(DebugLog::VERBOSE, "CurrentItemChanged: %s published_id: %s\n", age,
                   item.published_id.c_str());
  DebugLog::Output(DebugLog::VERBOSE, "CurrentItemChanged: %s track_uid: %s\n", age, item.track_uid.c_str());
  DebugLog::Output(DebugLog::VERBOSE, "CurrentItemChanged: %s component: %s\n", age, item.component.c_str());
  return item;
}

// The generated getter returns a new reference, which Adopt takes over. The result is null if the
// object does not carry the playable interface.
GPtr<OVKDBusPlayable> PlayableOf(GDBusObject* object) {
  return Adopt(ovkdbus_object_get_playable(OVKDBUS_OBJECT(object)));
}

}  // namespace

PlayerFollower::PlayerFollower(std::string id, std::shared_ptr<const PlayerProxies> proxies,
                               std::weak_ptr<Observer> observer)
    : id_(std::move(id)), proxies_(std::move(proxies)), observer_(std::move(observer)) {}

// Connects a signal to a member function, with the handler's parameters taken from the signal's
// own. The connection is kept in handlers_, so clearing that list ends it.
template <typename... Parameters>
void PlayerFollower::Follow(gpointer instance, const char* signal,
                            void (PlayerFollower::*handler)(Parameters...)) {
  handlers_.push_back(
      ConnectSignal(instance, signal, [weak = weak_from_this(), handler](Parameters... parameters) {
        if (const auto self = weak.lock()) (self.get()->*handler)(parameters...);
      }));
}

// For signals that carry nothing the observer needs. The closure captures the observer rather than
// the follower, and log_text by pointer, so that text must outlive the connection; Start passes
// literals.
void PlayerFollower::FollowPlain(gpointer instance, const char* signal, const char* log_text,
                                 void (Observer::*event)()) {
  handlers_.push_back(ConnectSignal(instance, signal, [observer = observer_, log_text, event] {
    DebugLog::Output(DebugLog::VERBOSE, "%s\n", log_text);
    if (const auto alive = observer.lock()) (alive.get()->*event)();
  }));
}

template <typename Event, typename... Values>
void PlayerFollower::Notify(Event event, const Values&... values) const {
  // The locked pointer keeps the observer alive for the length of the call, even if the callback
  // releases its last other owner.
  if (const auto observer = observer_.lock()) (observer.get()->*event)(values...);
}

void PlayerFollower::Start(GDBusConnection* connection) {
  const PlayerProxies& player = *proxies_;
  // Done before the signals are connected, so that the first item change has a previous item to
  // report. An empty or unknown path leaves no current item.
  current_item_.Replace(FindPlayable(TextProperty(player.player_queue.get(), "CurrentItem")));

  Follow(player.component.get(), "notify::current-master", &PlayerFollower::OnCurrentMaster);
  Follow(player.component.get(), "request", &PlayerFollower::OnRequest);
  FollowPlain(player.control.get(), "next-requested", "Next", &Observer::Next);
  FollowPlain(player.control.get(), "previous-requested", "Previous", &Observer::Previous);
  Follow(player.player_state.get(), "progress-seek", &PlayerFollower::OnProgressSeek);
  Follow(player.player_state.get(), "warning", &PlayerFollower::OnWarning);
  FollowPlain(player.player_state.get(), "track-ending", "TrackEnding", &Observer::TrackEnding);
  FollowPlain(player.player_state.get(), "track-ended", "TrackEnded", &Observer::TrackEnded);
  Follow(player.playable_manager.get(), "interface-proxy-properties-changed",
         &PlayerFollower::OnPlayableProperties);
  Follow(player.playable_manager.get(), "object-added", &PlayerFollower::OnObjectAdded);
  Follow(player.playable_manager.get(), "object-removed", &PlayerFollower::OnObjectRemoved);
  Follow(player.player_queue.get(), "notify::current-item", &PlayerFollower::OnCurrentItem);
  Follow(player.player_queue.get(), "notify::repeat", &PlayerFollower::OnRepeat);
  Follow(player.player_queue.get(), "notify::shuffle", &PlayerFollower::OnShuffle);
  Follow(player.player_state.get(), "notify::state", &PlayerFollower::OnState);
  Follow(player.player_state.get(), "notify::progress", &PlayerFollower::OnProgress);

  using bus_names::kPlatform;
  const BusSubscription::Match volume{kPlatform.name, kPlatform.interface, "VolumeChanged", kPlatform.path};
  // The volume comes from the platform service, which has no proxy here, so it needs a
  // subscription on the connection itself.
  volume_subscription_.emplace(connection, volume,
                               [weak = weak_from_this()](const BusSubscription::Signal& signal) {
                                 if (const auto self = weak.lock()) self->OnVolume(signal.parameters);
                               });
}

void PlayerFollower::Stop() {
  // Disconnects before the item is dropped, so no new signal can put another one in place
  // afterwards.
  handlers_.clear();
  volume_subscription_.reset();
  current_item_.Replace(nullptr);
}

// Looks only among the objects the manager already knows. Null stands for an empty path, an
// unknown object or one without the playable interface.
GPtr<OVKDBusPlayable> PlayerFollower::FindPlayable(const std::string& object_path) const {
  if (object_path.empty()) return nullptr;
  const auto object =
      Adopt(g_dbus_object_manager_get_object(proxies_->playable_manager.get(), object_path.c_str()));
  return object ? PlayableOf(object.get()) : nullptr;
}

void PlayerFollower::OnCurrentMaster(GParamSpec*) {
  const auto path = CachedProperty<std::string>(proxies_->component.get(), "CurrentMaster");
  if (!path) return;
  const std::string master = ComponentIdOfPath(*path);
  // True only when this component was the last known master and another takes over. With id_
  // "raat", a change from "raat" to "x" logs the loss, while "x" to "y" logs a plain change.
  // current_master_ starts empty, so the first report cannot count as a loss.
  if (current_master_ == id_ && master != id_) {
    DebugLog::Output(DebugLog::INFO, "Unmastered by %s\n", master.c_str());
  } else {
    DebugLog::Output(DebugLog::VERBOSE, "CurrentMasterChanged: %s\n", master.c_str());
  }
  // Stored before the observer is told, so the next change is compared with this one.
  current_master_ = master;
  Notify(&Observer::Master, master);
}

void PlayerFollower::OnRequest(guint type, guint argument) {
  // Requests are single bits. A type of 0 or 3 fails the first test, and a bit above the standby
  // request fails the second; neither reaches the observer.
  const bool known = std::has_single_bit(type) && type <= OVDBUS_REQUEST_STANDBY;
  const OVDBusRequest request_type = known ? OVDBusRequest{type} : OVDBUS_REQUEST_NONE;
  if (!OVK_EXPECT(request_type != OVDBUS_REQUEST_NONE)) return;
  DebugLog::Output(DebugLog::VERBOSE, "Request: %d Argument: %u\n", request_type, argument);
  Notify(&Observer::Request, request_type, argument);
}

void PlayerFollower::OnProgressSeek(guint old_ms, guint new_ms) {
  DebugLog::Output(DebugLog::VERBOSE, "ProgressSeek: old_progress: %u new_progress: %u\n", old_ms, new_ms);
  Notify(&Observer::PlayerProgressSeek, old_ms, new_ms);
}

void PlayerFollower::OnWarning(const char* warning) {
  DebugLog::Output(DebugLog::VERBOSE, "Warning: %s\n", warning);
  Notify(&Observer::PlayerWarning, warning);
}

void PlayerFollower::OnPlayableProperties(GDBusObjectProxy* object, GDBusProxy*, GVariant* changed,
                                          const char* const*) {
  // Changes that touch no known metadata field give 0 and are not reported.
  if (const uint32_t flags = MetadataFlags(changed)) {
    Notify(&Observer::Metadata, g_dbus_object_get_object_path(G_DBUS_OBJECT(object)), flags);
  }
}

// Only logs. An added object becomes the current item through the queue's own property, in
// OnCurrentItem.
void PlayerFollower::OnObjectAdded(GDBusObject* object) {
  const auto playable = PlayableOf(object);
  if (!playable) return;
  DebugLog::Output(DebugLog::VERBOSE, "Object added: %s\n", g_dbus_object_get_object_path(object));
  DebugLog::Output(DebugLog::VERBOSE, "   Component: %s\n",
                   TextProperty(playable.get(), "Component").c_str());
  // The URI passes through MaskUrl before it reaches the log.
  DebugLog::Output(DebugLog::VERBOSE, "         URI: %s\n",
                   MaskUrl(TextProperty(playable.get(), "URI")).c_str());
}

void PlayerFollower::OnObjectRemoved(GDBusObject* object) {
  const auto playable = PlayableOf(object);
  const auto component = playable ? CachedProperty<std::string>(playable.get(), "Component") : std::nullopt;
  // Without a cached owner the removal is dropped here, and the current item is not marked.
  if (!OVK_EXPECT_AS(component.has_value(), "component != nullptr")) return;
  const char* path = g_dbus_object_get_object_path(object);
  DebugLog::Output(DebugLog::VERBOSE, "Object removed: %s\n", path);
  DebugLog::Output(DebugLog::VERBOSE, "     Component: %s\n", component->c_str());
  // Called for whichever object went; MarkRemoved ignores paths other than the current item's.
  current_item_.MarkRemoved(path);
}

void PlayerFollower::OnCurrentItem(GParamSpec*) {
  const std::string path = TextProperty(proxies_->player_queue.get(), "CurrentItem");
  DebugLog::Output(DebugLog::VERBOSE, "CurrentItemChanged: new_current_item %s\n", path.c_str());
  auto playable = FindPlayable(path);
  // Reports a path without a playable but carries on, so the old item is still replaced and the
  // observer sees empty new ids.
  OVK_EXPECT(playable != nullptr);
  // Must read the new item before the next statement moves the pointer away.
  const ItemIdentity new_item = Identify(playable.get(), "New");
  // Replace hands back the previous item, which lives until this statement ends, just long enough
  // to copy its texts.
  const ItemIdentity old_item = Identify(current_item_.Replace(std::move(playable)).get(), "Old");
  // The new item starts from idle. Otherwise an old item left paused would make the new one's
  // first playing state look like a resume.
  last_player_state_ = OVDBUS_IDLE_STATE;

  Notify(&Observer::Changed, old_item.published_id, old_item.track_uid, new_item.published_id,
         new_item.track_uid);
  // Changed is sent for each switch, Active only when ownership crosses this component. With id_
  // "a", items owned by "a" then "b" give false, "b" then "a" give true, and "b" then "c" or "a"
  // then "a" give nothing.
  if (old_item.component == new_item.component) return;
  if (old_item.component == id_) {
    DebugLog::Output(DebugLog::INFO, "Component inactive\n");
    Notify(&Observer::Active, false);
  } else if (new_item.component == id_) {
    DebugLog::Output(DebugLog::INFO, "Component active\n");
    Notify(&Observer::Active, true);
  }
}

void PlayerFollower::OnRepeat(GParamSpec*) {
  const guint mode = ovkdbus_player_queue_get_repeat(proxies_->player_queue.get());
  // A mode above the last known one is reported as off, so the observer gets only named values.
  const auto repeat = mode <= OVDBUS_QUEUE_REPEAT_ONE ? OVDBusQueueRepeat{mode} : OVDBUS_QUEUE_REPEAT_OFF;
  DebugLog::Output(DebugLog::VERBOSE, "RepeatChanged: %d\n", repeat);
  Notify(&Observer::Repeat, repeat);
}

void PlayerFollower::OnShuffle(GParamSpec*) {
  const bool shuffle = ovkdbus_player_queue_get_shuffle(proxies_->player_queue.get());
  DebugLog::Output(DebugLog::VERBOSE, "ShuffleChanged: %d\n", shuffle);
  Notify(&Observer::Shuffle, shuffle);
}

void PlayerFollower::OnState(GParamSpec*) {
  const OVDBusPlaybackState state{ovkdbus_player_state_get_state(proxies_->player_state.get())};
  DebugLog::Output(DebugLog::VERBOSE, "PlayerStateChanged: %d\n", state);
  // Saved before the update, because the transitions below compare the former state with the new
  // one.
  const OVDBusPlaybackState previous = last_player_state_;
  // A state beyond playing is not remembered. The observer is then told the last known state
  // again, and the next transition is still judged from there.
  if (state <= OVDBUS_PLAYING_STATE) last_player_state_ = state;

  if (previous == OVDBUS_PLAYING_STATE && state == OVDBUS_PAUSED_STATE) Notify(&Observer::Pause);
  if (previous == OVDBUS_PAUSED_STATE && state == OVDBUS_IDLE_STATE) Notify(&Observer::Stop);
  if (previous == OVDBUS_PAUSED_STATE && state == OVDBUS_PLAYING_STATE) Notify(&Observer::Resume);
  // Follows the specific event, so the observer hears of a pause before the paused state.
  Notify(&Observer::PlayerState, last_player_state_);
}

void PlayerFollower::OnProgress(GParamSpec*) {
  Notify(&Observer::PlayerProgress, ovkdbus_player_state_get_progress(proxies_->player_state.get()));
}

void PlayerFollower::OnVolume(GVariant* parameters) {
  int32_t percentage = 0;
  bool mute = false;
  std::string id;
  // Sorts the parameters by type rather than position: a child that does not convert leaves the
  // value found so far. Children 40, true and "raat" fill percentage, mute and id in whatever
  // order they come, and a missing one keeps its default.
  ForEachChild(parameters, [&](GVariant* parameter) {
    percentage = FromVariant<int32_t>(parameter).value_or(percentage);
    mute = FromVariant<bool>(parameter).value_or(mute);
    id = FromVariant<std::string>(parameter).value_or(id);
  });
  DebugLog::Output(DebugLog::VERBOSE, "VolumeChanged: percentage: %d%% mute: %d id: %s\n", percentage, mute,
                   id.c_str());
  Notify(&Observer::Volume, percentage, mute, id);
}

}  // namespace orvik
