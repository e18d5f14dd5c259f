// OVDBusComponent: what to play, and how to steer it.

#include "bus/component/ovdbus_component.h"
#include "bus/component/playable_records.h"
#include "utility/debug_log.h"
#include "utility/expect.h"

namespace orvik {

bool OVDBusComponent::Command(gpointer proxy, const char* method) {
  DebugLog::Output(DebugLog::VERBOSE, "%s\n", method);
  return kCaller.Call(proxy, method) != nullptr;
}

std::optional<uint32_t> OVDBusComponent::Query(gpointer proxy, const char* method, const char* label) {
  const auto value = ReplyValue<uint32_t>(kCaller.Call(proxy, method));
  if (value) DebugLog::Output(DebugLog::VERBOSE, "%s: %u\n", label, *value);
  return value;
}

std::optional<std::string> OVDBusComponent::Play(OVDBusPlaybackSourceType type, const char* uri,
                                                 const OVDBusMetadata* metadata,
                                                 const OVDBusAudioFormat* format) const {
  DebugLog::Output(DebugLog::VERBOSE, "Play\n");
  GVariant* item = Arguments(uint32_t{type}, uri, MetadataToDictionary(metadata), FormatToDictionary(format));
  return ReplyValue<std::string>(kCaller.Call(proxies_->playback.get(), "StartPlayback", item));
}

std::optional<std::string> OVDBusComponent::QueueItem(OVDBusPlaybackSourceType type, const char* uri,
                                                      const OVDBusMetadata* metadata,
                                                      const OVDBusAudioFormat* format, int32_t position,
                                                      bool reshuffle) const {
  DebugLog::Output(DebugLog::VERBOSE, "QueueItem\n");
  if (!OVK_EXPECT(position >= -1)) return std::nullopt;
  GVariant* item = Arguments(uint32_t{type}, uri, MetadataToDictionary(metadata), FormatToDictionary(format),
                             position, reshuffle);
  return ReplyValue<std::string>(kCaller.Call(proxies_->playback.get(), "QueueItem", item));
}

bool OVDBusComponent::PlayItem(uint32_t position) const {
  DebugLog::Output(DebugLog::VERBOSE, "PlayItem: %u\n", position);
  return kCaller.Call(proxies_->playback.get(), "PlayItem", Arguments(position)) != nullptr;
}

bool OVDBusComponent::UnqueueItem(uint32_t position) const {
  DebugLog::Output(DebugLog::VERBOSE, "UnqueueItem: %u\n", position);
  return kCaller.Call(proxies_->playback.get(), "UnqueueItem", Arguments(position)) != nullptr;
}

bool OVDBusComponent::QueueClear() const { return Command(proxies_->playback.get(), "QueueClear"); }

bool OVDBusComponent::Stop() const { return Command(proxies_->control.get(), "Stop"); }

bool OVDBusComponent::Pause() const { return Command(proxies_->control.get(), "Pause"); }

bool OVDBusComponent::Resume() const { return Command(proxies_->control.get(), "Resume"); }

bool OVDBusComponent::PauseToggle() const { return Command(proxies_->control.get(), "PauseToggle"); }

bool OVDBusComponent::SeekOffset(uint32_t offset_ms) const {
  DebugLog::Output(DebugLog::VERBOSE, "SeekOffset: %u\n", offset_ms);
  return kCaller.Call(proxies_->control.get(), "SeekOffset", Arguments(offset_ms)) != nullptr;
}

bool OVDBusComponent::Shuffle(bool enable) const {
  DebugLog::Output(DebugLog::VERBOSE, "Shuffle: %d\n", enable);
  return kCaller.Call(proxies_->control.get(), "Shuffle", Arguments(enable)) != nullptr;
}

bool OVDBusComponent::ShuffleToggle() const { return Command(proxies_->control.get(), "ShuffleToggle"); }

bool OVDBusComponent::Repeat(OVDBusQueueRepeat mode) const {
  DebugLog::Output(DebugLog::VERBOSE, "Repeat: %d\n", mode);
  return kCaller.Call(proxies_->control.get(), "Repeat", Arguments(uint32_t{mode})) != nullptr;
}

bool OVDBusComponent::RepeatOverride(uint32_t mode) const {
  DebugLog::Output(DebugLog::VERBOSE, "RepeatOverride: %d\n", mode);
  return kCaller.Call(proxies_->control.get(), "RepeatOverride", Arguments(mode)) != nullptr;
}

bool OVDBusComponent::RepeatToggle() const { return Command(proxies_->control.get(), "RepeatToggle"); }

bool OVDBusComponent::SetSoftVolume(uint32_t percentage) const {
  DebugLog::Output(DebugLog::VERBOSE, "SetSoftVolume: %u\n", percentage);
  return kCaller.Call(proxies_->control.get(), "SetSoftVolume", Arguments(percentage)) != nullptr;
}

bool OVDBusComponent::Flush() const { return Command(proxies_->control.get(), "Flush"); }

bool OVDBusComponent::SetProgressOffset(bool notify, uint32_t offset_ms) const {
  DebugLog::Output(DebugLog::VERBOSE, "SetProgressOffset: notify: %d offset %u ms\n", notify, offset_ms);
  return kCaller.Call(proxies_->control.get(), "SetProgressOffset", Arguments(notify, offset_ms)) != nullptr;
}

bool OVDBusComponent::NotifyPlaybackState(OVDBusPlaybackState state) const {
  DebugLog::Output(DebugLog::VERBOSE, "NotifyPlaybackState: notify: %d\n", state);
  return kCaller.Call(proxies_->control.get(), "NotifyPlaybackState", Arguments(uint32_t{state})) != nullptr;
}

std::optional<std::string> OVDBusComponent::GetQueueItem(uint32_t position) const {
  auto path =
      ReplyValue<std::string>(kCaller.Call(proxies_->player_queue.get(), "GetItem", Arguments(position)));
  if (path) DebugLog::Output(DebugLog::VERBOSE, "GetQueueItem: %s\n", path->c_str());
  return path;
}

std::optional<uint32_t> OVDBusComponent::GetQueueSize() const {
  return Query(proxies_->player_queue.get(), "GetQueueSize", "QueueSize");
}

std::optional<uint32_t> OVDBusComponent::GetQueuePosition() const {
  return Query(proxies_->player_queue.get(), "GetQueuePosition", "QueuePosition");
}

std::optional<uint32_t> OVDBusComponent::GetSoftVolume() const {
  return Query(proxies_->control.get(), "GetSoftVolume", "GetSoftVolume");
}

std::optional<uint32_t> OVDBusComponent::GetProgress() const {
  return ReplyValue<uint32_t>(kCaller.Call(proxies_->player_state.get(), "GetProgress"));
}

std::optional<uint32_t> OVDBusComponent::GetPollPeriod() const {
  return Query(proxies_->player_state.get(), "GetPollPeriod", "GetPollPeriod");
}

OVDBusPlaybackState OVDBusComponent::GetPlaybackState() const {
  const auto state = ReplyValue<uint32_t>(kCaller.Call(proxies_->player_state.get(), "GetState"));
  if (!OVK_EXPECT_AS(state && *state <= OVDBUS_PLAYING_STATE, "playback_state != opt::nullopt"))
    return OVDBUS_IDLE_STATE;
  return OVDBusPlaybackState{*state};
}

bool OVDBusComponent::SetMetadata(const OVDBusMetadata& metadata) const {
  DebugLog::Output(DebugLog::VERBOSE, "SetMetadata\n");
  return follower_->current_item().SetMetadata(metadata);
}

}  // namespace orvik
