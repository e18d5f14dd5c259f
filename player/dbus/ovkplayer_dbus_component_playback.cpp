#include "player/dbus/ovkplayer_dbus_component_playback.h"

#include "bus/codegen/ovkdbus_codegen_component_playback.h"
#include "player/dbus/playable_dictionaries.h"
#include "utility/debug_log.h"
#include "utility/expect.h"
#include "utility/secret.h"

namespace orvik {
namespace {

constexpr int kAtEnd = -1;
constexpr char kInvalidPosition[] = "Invalid position.";
constexpr char kFailedToQueue[] = "Failed to queue item at position.";
constexpr char kFailedToPlay[] = "Failed to play item at position.";

}  // namespace

OVKPlayerDBusComponentPlayback::OVKPlayerDBusComponentPlayback(const ServiceContext& context,
                                                               const std::string& path,
                                                               const MethodGuard& guard)
    : player_(context.player),
      state_(context.state),
      path_(path),
      interface_(ovkdbus_component_playback_skeleton_new(), context.connection, path) {
  using Playback = OVKPlayerDBusComponentPlayback;
  interface_.Serve("handle-start-playback", this, &Playback::StartPlayback, guard);
  interface_.Serve("handle-queue-item", this, &Playback::QueueItem, guard);
  interface_.Serve("handle-queue-clear", this, &Playback::QueueClear, guard);
  interface_.Serve("handle-play-item", this, &Playback::PlayItem, guard);
  interface_.Serve("handle-unqueue-item", this, &Playback::UnqueueItem, guard);
  DebugLog::Output(DebugLog::INFO, "OVKPlayerDBusComponentPlayback: Instantiated at %s\n", path_.c_str());
}

OVKPlayerDBusComponentPlayback::~OVKPlayerDBusComponentPlayback() {
  DebugLog::Output(DebugLog::INFO, "OVKPlayerDBusComponentPlayback: Deinstantiated at %s\n", path_.c_str());
}

Reply OVKPlayerDBusComponentPlayback::StartPlayback(guint kind, const char* uri, GVariant* metadata,
                                                    GVariant* format) {
  if (!OVK_EXPECT(uri != nullptr)) return Reply::InvalidArgs("Bad URI");
  StopWithoutShowingIdle();
  player_.QueueClear();

  const OVKPlayable playable = MakePlayable(kind, uri, metadata, format);
  DebugLog::Output(DebugLog::INFO, "StartPlayback: Component: %s URI: %s\n", path_.c_str(),
                   MaskUrl(uri).c_str());
  const std::string published_id = Enqueue(kAtEnd, /*reshuffle=*/false, playable);
  DebugLog::Output(DebugLog::INFO, "StartPlayback: published_id: %s\n", published_id.c_str());
  if (!OVK_EXPECT(player_.PlaybackStart())) return Reply::Failed(kFailedToPlay);
  return Reply::With("(o)", published_id.c_str());
}

// Sources take Idle for the end of their session, so it must not show between two playables.
void OVKPlayerDBusComponentPlayback::StopWithoutShowingIdle() {
  state_.AddEventFilter(PlayerEventType::State);
  player_.PlaybackStop();
  // The first call waits for the stop, the second for the events that the stop has queued behind the first.
  player_.Synchronise();
  player_.Synchronise();
  state_.RemoveEventFilter(PlayerEventType::State);
}

Reply OVKPlayerDBusComponentPlayback::QueueItem(guint kind, const char* uri, GVariant* metadata,
                                                GVariant* format, gint position, gboolean reshuffle) {
  if (!OVK_EXPECT(uri != nullptr)) return Reply::InvalidArgs("Bad URI");
  if (!OVK_EXPECT(position < 0 || IsInQueue(position))) return Reply::InvalidArgs(kFailedToQueue);

  const OVKPlayable playable = MakePlayable(kind, uri, metadata, format);
  DebugLog::Output(DebugLog::INFO, "QueueItem: Component: %s URI: %s Position: %d Shuffle: %d\n",
                   path_.c_str(), MaskUrl(uri).c_str(), position, reshuffle);
  const std::string published_id = Enqueue(position, reshuffle, playable);
  if (published_id.empty()) return Reply::InvalidArgs(kFailedToQueue);
  DebugLog::Output(DebugLog::INFO, "QueueItem: published_id: %s\n", published_id.c_str());
  return Reply::With("(o)", published_id.c_str());
}

void OVKPlayerDBusComponentPlayback::QueueClear() { player_.QueueClear(); }

Reply OVKPlayerDBusComponentPlayback::PlayItem(guint step) {
  if (!IsInQueue(step)) return Reply::InvalidArgs(kInvalidPosition);
  player_.QueueSetPosition(static_cast<int>(step));
  return OVK_EXPECT(player_.PlaybackStart()) ? Reply() : Reply::Failed(kFailedToPlay);
}

Reply OVKPlayerDBusComponentPlayback::UnqueueItem(guint position) {
  if (!IsInQueue(position)) return Reply::InvalidArgs(kInvalidPosition);
  DebugLog::Output(DebugLog::INFO, "UnqueueItem: Component: %s Position: %u\n", path_.c_str(), position);
  player_.QueueRemoveAt(static_cast<int>(position));
  return {};
}

OVKPlayable OVKPlayerDBusComponentPlayback::MakePlayable(guint kind, const char* uri, GVariant* metadata,
                                                         GVariant* format) const {
  return {.component = path_,
          .uri = uri,
          .kind = OVKPlayableKind{kind},
          .format = VariantToFormat(format),
          .metadata = VariantToMetadata(metadata)};
}

std::string OVKPlayerDBusComponentPlayback::Enqueue(int position, bool reshuffle,
                                                    const OVKPlayable& playable) {
  const std::string published_id = position < 0 ? player_.QueuePushBack(reshuffle, playable)
                                                : player_.QueueInsertAt(position, reshuffle, playable);
  // The queue and state servers rely on every queued playable having an object.
  if (!OVK_EXPECT(!published_id.empty()))
    player_.QueueRemoveAt(position < 0 ? player_.QueueGetSize() - 1 : position);
  return published_id;
}

}  // namespace orvik
