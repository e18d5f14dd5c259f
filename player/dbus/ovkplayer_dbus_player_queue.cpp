#include "player/dbus/ovkplayer_dbus_player_queue.h"

#include "bus/codegen/bus_names.h"
#include "utility/debug_log.h"
#include "utility/expect.h"

namespace orvik {
namespace {

guint RepeatModeToNumber(OVKRepeatMode mode) {
  OVK_EXPECT(mode != OVKRepeatMode::Undefined);
  return static_cast<guint>(mode < OVKRepeatMode::Undefined ? mode : OVKRepeatMode::Off);
}

}  // namespace

OVKPlayerDBusPlayerQueue::OVKPlayerDBusPlayerQueue(const ServiceContext& context)
    : context_(context),
      player_queue_skeleton_(ovkdbus_player_queue_skeleton_new()),
      interface_(player_queue_skeleton_, context.connection, bus_names::kPlayerQueuePath),
      subscription_(context.player, context.state, [this](const PlayerEvent& event) {
        OnPlayerEvent(event);
        return std::nullopt;
      }) {
  interface_.Serve("handle-get-items", this, &OVKPlayerDBusPlayerQueue::GetItems);
  interface_.Serve("handle-get-item", this, &OVKPlayerDBusPlayerQueue::GetItem);
  interface_.Serve("handle-get-queue-size", this, &OVKPlayerDBusPlayerQueue::GetQueueSize);
  interface_.Serve("handle-get-queue-position", this, &OVKPlayerDBusPlayerQueue::GetQueuePosition);
  PublishInitialState();
  DebugLog::Output(DebugLog::INFO, "OVKPlayerDBusPlayerQueue: Instantiated at %s\n",
                   bus_names::kPlayerQueuePath);
}

void OVKPlayerDBusPlayerQueue::PublishInitialState() {
  OVKPlayerAPI& player = context_.player;
  const int size = player.QueueGetSize();
  const OVKRepeatMode repeat_mode = player.PlaybackGetRepeatMode();
  ovkdbus_player_queue_set_size(player_queue_skeleton_, size);
  ovkdbus_player_queue_set_repeat(player_queue_skeleton_, RepeatModeToNumber(repeat_mode));
  ovkdbus_player_queue_set_shuffle(player_queue_skeleton_,
                                   player.PlaybackGetAutoNext() == OVKAutoNext::Shuffle);
  if (size == 0) return;

  const int step = player.QueueGetPosition();
  const auto position = player.QueueGetOrderedPosition(step);
  if (!position) return;
  auto next = player.QueueGetOrderedPosition(repeat_mode == OVKRepeatMode::Track ? step : step + 1);
  if (!next && repeat_mode == OVKRepeatMode::Queue) next = player.QueueGetOrderedPosition(0);
  PublishPlace(*position, player.QueueGetItemAt(*position).value(),
               next ? player.QueueGetItemAt(*next) : std::nullopt);
}

Reply OVKPlayerDBusPlayerQueue::GetItems() {
  GVariantBuilder items;
  g_variant_builder_init(&items, G_VARIANT_TYPE("a(uo)"));
  guint position = 0;
  for (const OVKPlayable& playable : context_.player.QueueGet()) {
    g_variant_builder_add(&items, "(uo)", position++, playable.published_id.c_str());
  }
  return Reply::With("(a(uo))", &items);
}

Reply OVKPlayerDBusPlayerQueue::GetItem(guint position) {
  // What does not fit an int comes out negative, which is outside the queue as well.
  const auto playable = context_.player.QueueGetItemAt(static_cast<int>(position));
  if (!playable) return Reply::InvalidArgs("Failed to retrieve item at position.");
  return Reply::With("(o)", playable->published_id.c_str());
}

Reply OVKPlayerDBusPlayerQueue::GetQueueSize() {
  return Reply::With("(u)", static_cast<guint>(context_.player.QueueGetSize()));
}

Reply OVKPlayerDBusPlayerQueue::GetQueuePosition() {
  return Reply::With("(u)", static_cast<guint>(context_.player.QueueGetPosition()));
}

void OVKPlayerDBusPlayerQueue::OnPlayerEvent(const PlayerEvent& event) {
  OVK_ASSERT(event.playable.has_value() && event.playable_queue_position.has_value());
  const std::string& published_id = event.playable->published_id;
  switch (event.type) {
    case PlayerEventType::Error:
      if (!OVK_EXPECT(context_.state.IsPublishedIdValid(published_id))) return;
      return ovkdbus_player_queue_emit_item_error(player_queue_skeleton_, published_id.c_str(),
                                                  *event.playable_queue_position);
    case PlayerEventType::Warning:
      if (!OVK_EXPECT(context_.state.IsPublishedIdValid(published_id))) return;
      OVK_ASSERT(event.warning.has_value());
      return ovkdbus_player_queue_emit_item_warning(player_queue_skeleton_, published_id.c_str(),
                                                    *event.playable_queue_position, event.warning->c_str());
    case PlayerEventType::QueuePosition:
      OVK_ASSERT(event.playable_ordered_queue_position.has_value());
      return PublishPlace(*event.playable_ordered_queue_position, *event.playable, event.next_playable);
    case PlayerEventType::QueueSize:
      OVK_ASSERT(event.queue_size.has_value());
      return ovkdbus_player_queue_set_size(player_queue_skeleton_, *event.queue_size);
    case PlayerEventType::RepeatMode:
      OVK_ASSERT(event.repeat_mode.has_value());
      return ovkdbus_player_queue_set_repeat(player_queue_skeleton_, RepeatModeToNumber(*event.repeat_mode));
    case PlayerEventType::AutoNext:
      OVK_ASSERT(event.autonext.has_value());
      return ovkdbus_player_queue_set_shuffle(player_queue_skeleton_, event.autonext == OVKAutoNext::Shuffle);
    default:
      return;
  }
}

// An object path cannot say "none", so without a next playable NextItem keeps its last value.
void OVKPlayerDBusPlayerQueue::PublishPlace(int position, const OVKPlayable& current,
                                            const std::optional<OVKPlayable>& next) {
  ovkdbus_player_queue_set_position(player_queue_skeleton_, position);
  OVK_ASSERT(context_.state.IsPublishedIdValid(current.published_id));
  ovkdbus_player_queue_set_current_item(player_queue_skeleton_, current.published_id.c_str());
  if (next) {
    OVK_ASSERT(context_.state.IsPublishedIdValid(next->published_id));
    ovkdbus_player_queue_set_next_item(player_queue_skeleton_, next->published_id.c_str());
  }
  interface_.Flush();
}

}  // namespace orvik
