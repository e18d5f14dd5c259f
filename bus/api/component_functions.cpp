// The flat functions that act as the component: mastership, transport, queue and volume.

#include "bus/api/forwarding.h"

using namespace orvik;

bool ovdbus_is_current_component(OVDBusHandle handle) {
  return Call(handle, &OVDBusComponent::IsCurrentComponent);
}

bool ovdbus_is_current_master(OVDBusHandle handle) { return Call(handle, &OVDBusComponent::IsCurrentMaster); }

bool ovdbus_get_current_master(OVDBusHandle handle, size_t size, char* buffer) {
  return OVK_EXPECT(buffer != nullptr) &&
         StoreText(Call(handle, &OVDBusComponent::GetCurrentMaster), size, buffer);
}

bool ovdbus_master(OVDBusHandle handle) { return Call(handle, &OVDBusComponent::Master); }

OVDBusPlaybackState ovdbus_get_playback_state(OVDBusHandle handle) {
  return Call(handle, &OVDBusComponent::GetPlaybackState);
}

bool ovdbus_play(OVDBusHandle handle, OVDBusPlaybackSourceType type, const char* uri,
                 const OVDBusMetadata* metadata, const OVDBusAudioFormat* format) {
  return OVK_EXPECT(uri != nullptr) &&
         Call(handle, &OVDBusComponent::Play, type, uri, metadata, format).has_value();
}

bool ovdbus_queue_item(OVDBusHandle handle, OVDBusPlaybackSourceType type, const char* uri,
                       const OVDBusMetadata* metadata, const OVDBusAudioFormat* format, int32_t position,
                       bool reshuffle) {
  return OVK_EXPECT(uri != nullptr) &&
         Call(handle, &OVDBusComponent::QueueItem, type, uri, metadata, format, position, reshuffle)
             .has_value();
}

bool ovdbus_play_item(OVDBusHandle handle, uint32_t position) {
  return Call(handle, &OVDBusComponent::PlayItem, position);
}

bool ovdbus_unqueue_item(OVDBusHandle handle, uint32_t position) {
  return Call(handle, &OVDBusComponent::UnqueueItem, position);
}

bool ovdbus_get_queue_size(OVDBusHandle handle, uint32_t* size) {
  return OVK_EXPECT(size != nullptr) && Store(Call(handle, &OVDBusComponent::GetQueueSize), size);
}

bool ovdbus_get_queue_position(OVDBusHandle handle, uint32_t* position) {
  return OVK_EXPECT(position != nullptr) && Store(Call(handle, &OVDBusComponent::GetQueuePosition), position);
}

bool ovdbus_stop(OVDBusHandle handle) { return Call(handle, &OVDBusComponent::Stop); }

bool ovdbus_queue_clear(OVDBusHandle handle) { return Call(handle, &OVDBusComponent::QueueClear); }

bool ovdbus_seek_offset(OVDBusHandle handle, uint32_t offset_ms) {
  return Call(handle, &OVDBusComponent::SeekOffset, offset_ms);
}

bool ovdbus_shuffletoggle(OVDBusHandle handle) { return Call(handle, &OVDBusComponent::ShuffleToggle); }

bool ovdbus_repeattoggle(OVDBusHandle handle) { return Call(handle, &OVDBusComponent::RepeatToggle); }

bool ovdbus_shuffle(OVDBusHandle handle, bool enable) {
  return Call(handle, &OVDBusComponent::Shuffle, enable);
}

bool ovdbus_pause(OVDBusHandle handle) { return Call(handle, &OVDBusComponent::Pause); }

bool ovdbus_resume(OVDBusHandle handle) { return Call(handle, &OVDBusComponent::Resume); }

bool ovdbus_repeat(OVDBusHandle handle, OVDBusQueueRepeat mode) {
  return Call(handle, &OVDBusComponent::Repeat, mode);
}

bool ovdbus_pausetoggle(OVDBusHandle handle) { return Call(handle, &OVDBusComponent::PauseToggle); }

bool ovdbus_get_progress(OVDBusHandle handle, uint32_t* elapsed_ms) {
  return OVK_EXPECT(elapsed_ms != nullptr) && Store(Call(handle, &OVDBusComponent::GetProgress), elapsed_ms);
}

bool ovdbus_get_poll_period(OVDBusHandle handle, uint32_t* poll_period_ms) {
  return OVK_EXPECT(poll_period_ms != nullptr) &&
         Store(Call(handle, &OVDBusComponent::GetPollPeriod), poll_period_ms);
}

bool ovdbus_flush(OVDBusHandle handle) { return Call(handle, &OVDBusComponent::Flush); }

bool ovdbus_set_progress_offset(OVDBusHandle handle, bool notify, uint32_t offset_ms) {
  return Call(handle, &OVDBusComponent::SetProgressOffset, notify, offset_ms);
}

bool ovdbus_notify_playback_state(OVDBusHandle handle, OVDBusPlaybackState state) {
  return Call(handle, &OVDBusComponent::NotifyPlaybackState, state);
}

bool ovdbus_set_soft_volume(OVDBusHandle handle, uint32_t percentage) {
  return OVK_EXPECT(percentage <= 100) && Call(handle, &OVDBusComponent::SetSoftVolume, percentage);
}

bool ovdbus_get_soft_volume(OVDBusHandle handle, uint32_t* percentage) {
  return OVK_EXPECT(percentage != nullptr) &&
         Store(Call(handle, &OVDBusComponent::GetSoftVolume), percentage);
}

bool ovdbus_set_hostname(OVDBusHandle handle, const char* hostname) {
  return OVK_EXPECT(hostname != nullptr) && Call(handle, &OVDBusComponent::SetHostName, hostname);
}

bool ovdbus_set_hard_volume(OVDBusHandle handle, uint32_t percentage) {
  return OVK_EXPECT(percentage <= 100) && Call(handle, &OVDBusComponent::SetHardVolume, percentage);
}

bool ovdbus_get_hard_volume(OVDBusHandle handle, int32_t* percentage) {
  return OVK_EXPECT(percentage != nullptr) &&
         Store(Call(handle, &OVDBusComponent::GetHardVolume), percentage);
}

bool ovdbus_increment_volume(OVDBusHandle handle, uint32_t step) {
  return Call(handle, &OVDBusComponent::IncrementVolume, step);
}

bool ovdbus_decrement_volume(OVDBusHandle handle, uint32_t step) {
  return Call(handle, &OVDBusComponent::DecrementVolume, step);
}

bool ovdbus_mute(OVDBusHandle handle) { return Call(handle, &OVDBusComponent::SetMute, true); }

bool ovdbus_unmute(OVDBusHandle handle) { return Call(handle, &OVDBusComponent::SetMute, false); }

bool ovdbus_request_standby(OVDBusHandle handle) { return Call(handle, &OVDBusComponent::RequestStandby); }
