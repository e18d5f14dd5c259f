/*
 * Carries position, status, repeat and shuffle from the phone's media player to ours, and repeat,
 * shuffle and requests the other way. Changes from the phone are stored in the node first and
 * passed on only while our component is current and that node is heard, so a later Resend can
 * catch up from the stored values. Callbacks from our player go through ControlledNode, which
 * picks the node they act on. Track metadata is kept per node and given back to the player when
 * that node starts to play.
 */
#include "sources/bluetooth/remote_control.h"

#include <algorithm>

namespace orvik::bluetooth {
namespace {

using Node = MediaPlayer1Node;

// As milliseconds this would be more than 49 days; position_ovplayer drops it before it can
// overwrite the stored position.
constexpr uint32_t kUnknownPosition = 0xFFFFFFFF;
// A position further than this and one poll period from the player's own is a jump, not drift.
constexpr uint32_t kDriftAllowanceMs = 50;

// Ties a metadata flag to the getter that reads the text and the node member that keeps it, so
// on_metadata can handle every text in one loop.
struct TextField {
  uint32_t flag;
  BusSession::TextGetter get;
  std::string Node::*member;
};
constexpr TextField kTextFields[] = {
    {OVDBUS_METADATA_FLAG_TRACK_NAME, ovdbus_get_metadata_track_name, &Node::track_name},
    {OVDBUS_METADATA_FLAG_ARTIST_NAME, ovdbus_get_metadata_artist_name, &Node::artist_name},
    {OVDBUS_METADATA_FLAG_ALBUM_NAME, ovdbus_get_metadata_album_name, &Node::album_name},
    {OVDBUS_METADATA_FLAG_TRACK_GENRE, ovdbus_get_metadata_track_genre, &Node::track_genre},
};

// Like TextField, but the getter writes straight into the node's member.
struct NumberField {
  uint32_t flag;
  bool (*get)(OVDBusHandle, uint32_t*);
  uint32_t Node::*member;
};
constexpr NumberField kNumberFields[] = {
    {OVDBUS_METADATA_FLAG_TRACK_POSITION, ovdbus_get_metadata_track_position, &Node::track_position},
    {OVDBUS_METADATA_FLAG_TRACK_DURATION, ovdbus_get_metadata_track_duration, &Node::track_duration},
    {OVDBUS_METADATA_FLAG_META_VERSION, ovdbus_get_metadata_version, &Node::version},
};

}  // namespace

void RemoteControl::register_mediaplayer1_proxy(const char* device, const char* path) {
  const Node* node = players_.Register(device, path);
  // Our item may already be playing when the phone's player appears, so its values are sent at
  // once. The setters drop them unless this node is heard.
  if (node && playback_.IsCurrent()) Resend(*node, true, __func__);
}

void RemoteControl::ApplyChanges(const char* path, GVariant* properties) {
  // Each handler looks the node up again by path, so an unknown path logs a warning for each
  // change handled, except an unknown position.
  for (const Property& change : ParseMediaPlayerChanges(properties)) {
    switch (change.key) {
      case Property::Key::kPosition:
        position_ovplayer(path, change.number);
        break;
      case Property::Key::kStatus:
        status_ovplayer(path, change.text);
        break;
      case Property::Key::kRepeat:
        repeat_ovplayer(path, change.text);
        break;
      case Property::Key::kShuffle:
        shuffle_ovplayer(path, change.text);
        break;
      default:
        break;
    }
  }
}

void RemoteControl::position_ovplayer(const char* path, uint32_t position_ms) {
  if (position_ms == kUnknownPosition) return;
  Node* node = players_.Find(path, __func__);
  if (!node) return;
  // Stored even when another component is current, so that a later Resend has the latest value.
  node->position_ms = position_ms;
  ovdbus_log(OVDBUS_INFO, "position_ovplayer: Path: %s Position: %u\n", path, position_ms);
  if (!playback_.IsCurrent()) return;

  uint32_t progress_ms = 0;
  ovdbus_get_progress(playback_.handle(), &progress_ms);
  // Subtracting the smaller from the larger keeps the unsigned result from wrapping when the phone
  // is behind our player.
  const uint32_t distance = std::max(progress_ms, position_ms) - std::min(progress_ms, position_ms);
  // The offset is sent either way; the distance only decides whether to notify. With a poll period
  // of 1000 ms the limit is 1050: 10000 against 10900 differs by 900 and counts as drift, 10000
  // against 12000 as a jump.
  set_progress_offset(distance >= playback_.poll_period_ms + kDriftAllowanceMs, *node, __func__);
}

void RemoteControl::status_ovplayer(const char* path, const std::string& status) {
  Node* node = players_.Find(path, __func__);
  if (!node) return;
  node->status = status;
  ovdbus_log(OVDBUS_INFO, "status_ovplayer: Path: %s Status: %s\n", path, status.c_str());
  // IsHeard tests the status just stored, so only a change to "playing" gets past this; a pause is
  // stored and logged.
  if (!playback_.IsCurrent() || !IsHeard(*node)) return;

  Resend(*node, true, __func__);
  // Gives back what on_metadata last kept for this node. The struct points into the node, which
  // outlives the call.
  const OVDBusMetadata metadata{
      .track_name = node->track_name.empty() ? kDefaultTrackName : node->track_name.c_str(),
      .track_genre = node->track_genre.c_str(),
      .track_position = &node->track_position,
      .track_duration = &node->track_duration,
      .album_name = node->album_name.c_str(),
      .artist_name = node->artist_name.c_str(),
  };
  ovdbus_set_metadata(playback_.handle(), &metadata);
}

void RemoteControl::repeat_ovplayer(const char* path, const std::string& repeat) {
  Node* node = players_.Find(path, __func__);
  if (!node) return;
  node->repeat = repeat;
  ovdbus_log(OVDBUS_INFO, "repeat_ovplayer: Path: %s Repeat: %s\n", path, repeat.c_str());
  if (playback_.IsCurrent()) set_repeat(*node, __func__);
}

void RemoteControl::shuffle_ovplayer(const char* path, const std::string& shuffle) {
  Node* node = players_.Find(path, __func__);
  if (!node) return;
  node->shuffle = shuffle;
  ovdbus_log(OVDBUS_INFO, "shuffle_ovplayer: Path: %s Shuffle: %s\n", path, shuffle.c_str());
  if (playback_.IsCurrent()) set_shuffle(*node, __func__);
}

bool RemoteControl::IsHeard(const Node& node) const {
  // Several phones, or several players on one phone, can have nodes; only a playing one on the
  // transport's device may steer our player.
  return node.IsPlaying() && playback_.transport && playback_.transport->device->dbus_path() == node.device;
}

void RemoteControl::Resend(bool notify, const char* caller) {
  if (!playback_.transport) return;
  // The node found may be paused or in another state. Each setter then returns at its IsHeard
  // check, and nothing is sent.
  if (const Node* node = players_.find_active_node_by_device(playback_.transport->device->dbus_path())) {
    Resend(*node, notify, caller);
  }
}

void RemoteControl::Resend(const Node& node, bool notify, const char* caller) const {
  set_progress_offset(notify, node, caller);
  set_repeat(node, caller);
  set_shuffle(node, caller);
}

void RemoteControl::set_progress_offset(bool notify, const Node& node, const char* caller) const {
  if (!IsHeard(node)) return;
  // Split up for the log only: 3725430 ms gives 3725 seconds and prints as 01:02:05.43. The player
  // gets the plain milliseconds.
  const uint32_t seconds = node.position_ms / 1000;
  ovdbus_log(OVDBUS_INFO, "set_progress_offset: Path: %s Position: %02u:%02u:%02u.%02u (%s)\n",
             node.path.c_str(), seconds / 3600, seconds / 60 % 60, seconds % 60, node.position_ms % 1000 / 10,
             caller);
  ovdbus_set_progress_offset(playback_.handle(), notify, node.position_ms);
}

void RemoteControl::set_repeat(const Node& node, const char* caller) const {
  if (!IsHeard(node)) return;
  ovdbus_log(OVDBUS_INFO, "set_repeat: Path: %s Repeat: %d (%s)\n", node.path.c_str(), node.RepeatMode(),
             caller);
  ovdbus_repeat(playback_.handle(), node.RepeatMode());
}

void RemoteControl::set_shuffle(const Node& node, const char* caller) const {
  if (!IsHeard(node)) return;
  ovdbus_log(OVDBUS_INFO, "set_shuffle: Path: %s Shuffle: %d (%s)\n", node.path.c_str(), node.Shuffles(),
             caller);
  ovdbus_shuffle(playback_.handle(), node.Shuffles());
}

Node* RemoteControl::ControlledNode(const char* caller) {
  if (!playback_.transport || !playback_.IsCurrent()) return nullptr;
  const std::string& device = playback_.transport->device->dbus_path();
  // Takes a paused node too, unlike IsHeard, so that a resume request can reach a phone that is
  // paused.
  Node* node = players_.find_active_node_by_device(device);
  if (!node) ovdbus_log(OVDBUS_WARNING, "%s: No proxy for device %s\n", caller, device.c_str());
  return node;
}

void RemoteControl::on_metadata(uint32_t flags) {
  Node* node = ControlledNode(__func__);
  if (!node) return;
  for (const TextField& field : kTextFields) {
    if (!(flags & field.flag)) continue;
    // Without a text the node keeps its old one.
    if (const auto text = playback_.session->ReadText(field.get)) node->*field.member = *text;
  }
  for (const NumberField& field : kNumberFields) {
    if (flags & field.flag) field.get(playback_.handle(), &(node->*field.member));
  }
}

void RemoteControl::on_repeat(OVDBusQueueRepeat mode) {
  // Stays "off" for any mode other than the two below.
  const char* value = "off";
  if (mode == OVDBUS_QUEUE_REPEAT_ALL) value = "alltracks";
  if (mode == OVDBUS_QUEUE_REPEAT_ONE) value = "singletrack";
  WriteIfDifferent("Repeat", value, __func__);
}

void RemoteControl::on_shuffle(bool enable) {
  WriteIfDifferent("Shuffle", enable ? "alltracks" : "off", __func__);
}

void RemoteControl::WriteIfDifferent(const char* property, const char* value, const char* caller) {
  const Node* node = ControlledNode(caller);
  // Compares with the proxy's cache, so a value the phone already has is not written again. If the
  // phone reports "singletrack" and our player answers with on_repeat for one track, it ends here.
  // The node's own copy changes only when the phone reports the new value.
  if (!node || node->CachedText(property) == value) return;
  ovdbus_log(OVDBUS_INFO, "%s: %s %s %s\n", caller, property, value, node->path.c_str());
  node->Write(property, value);
}

void RemoteControl::on_request(OVDBusRequest request) {
  Node* node = ControlledNode(__func__);
  if (!node) return;
  const auto forward = [node](const char* method, const char* log_name) {
    ovdbus_log(OVDBUS_INFO, "on_request: %s %s\n", log_name, node->path.c_str());
    node->Call(method);
  };
  const auto skip = [&](const char* method) {
    // Progress is reset before the call because Call waits for the phone's answer, and the player
    // would show the old position until then.
    node->position_ms = 0;
    set_progress_offset(true, *node, "on_request");
    forward(method, method);
  };
  switch (request) {
    case OVDBUS_REQUEST_NEXT:
      return skip("Next");
    case OVDBUS_REQUEST_PREVIOUS:
      return skip("Previous");
    case OVDBUS_REQUEST_PAUSE:
      return forward("Pause", "Pause");
    case OVDBUS_REQUEST_RESUME:
      return forward("Play", "Resume");
    case OVDBUS_REQUEST_STOP:
      // Call returns only after an answer or an error, so the phone gets Stop before its
      // connection is dropped. ControlledNode has already made sure that there is a transport.
      forward("Stop", "Stop");
      return playback_.transport->device->disconnect();
    case OVDBUS_REQUEST_PAUSE_TOGGLE:
      // The toggle goes by the transport's state, not by the status in the node.
      if (playback_.transport->state == TRANSPORT_ACTIVE) return forward("Pause", "Pause (toggle)");
      return forward("Play", "Play (toggle)");
    case OVDBUS_REQUEST_SEEK:
      return ovdbus_log(OVDBUS_ERROR, "on_request: Seek not supported by bluez\n");
    default:
      return;
  }
}

}  // namespace orvik::bluetooth
