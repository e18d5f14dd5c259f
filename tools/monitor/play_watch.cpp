#include "tools/monitor/play_watch.h"

#include <string>

#include "bus/source/member_callback.h"
#include "utility/expect.h"
#include "utility/text.h"
#include "utility/utf8.h"

namespace orvik {
namespace {

constexpr size_t kMaxRenderedValue = 64;

void MasterAction(const char* master_id, void*) { ovdbus_log(OVDBUS_INFO, "MasterAction: %s\n", master_id); }

void PlayerStateAction(OVDBusPlaybackState state, void*) {
  constexpr const char* kNames[] = {"Idle", "Paused", "Playing"};
  const auto index = static_cast<size_t>(state);
  ovdbus_log(OVDBUS_VERBOSE, "PlayerStateAction: %s\n", index < std::size(kNames) ? kNames[index] : "");
}

void ProgressAction(uint32_t elapsed_ms, void*) {
  ovdbus_log(OVDBUS_VERBOSE, "ProgressAction: %d\n", elapsed_ms);
}

void ProgressSeek(uint32_t old_ms, uint32_t new_ms, void*) {
  ovdbus_log(OVDBUS_VERBOSE, "ProgressSeek: old_progess: %u new_progress: %u\n", old_ms, new_ms);
}

void StopAction(void*) { ovdbus_log(OVDBUS_VERBOSE, "StopAction\n"); }
void PauseAction(void*) { ovdbus_log(OVDBUS_VERBOSE, "PauseAction\n"); }
void ResumeAction(void*) { ovdbus_log(OVDBUS_VERBOSE, "ResumeAction\n"); }
void NextAction(void*) { ovdbus_log(OVDBUS_VERBOSE, "NextAction\n"); }
void PreviousAction(void*) { ovdbus_log(OVDBUS_VERBOSE, "PreviousAction\n"); }
void BecameActive(void*) { ovdbus_log(OVDBUS_VERBOSE, "BecameActive\n"); }
void BecameInactive(void*) { ovdbus_log(OVDBUS_VERBOSE, "BecameInactive\n"); }
void ShuffleAction(bool enable, void*) { ovdbus_log(OVDBUS_VERBOSE, "ShuffleAction: enable: %d\n", enable); }

void RepeatAction(OVDBusQueueRepeat mode, void*) {
  ovdbus_log(OVDBUS_VERBOSE, "RepeatAction: repeat_mode: %d\n", static_cast<int>(mode));
}

void VolumeAction(int32_t volpercentage, bool mute, const char* id, void*) {
  OVK_EXPECT(volpercentage >= 0 && volpercentage <= 100);
  ovdbus_log(OVDBUS_VERBOSE, "VolumeAction: level: %d mute: %d id: %s\n", volpercentage, mute,
             id ? id : "N/A");
}

void MetadataAction(const char* published_id, uint32_t flags, void*) {
  ovdbus_log(OVDBUS_VERBOSE, "MetadataAction: published_id: %s metadata_flags: %d\n", published_id, flags);
}

void RequestAction(OVDBusRequest request, uint32_t, void*) {
  if (request == OVDBUS_REQUEST_STANDBY) ovdbus_log(OVDBUS_INFO, "RequestAction: OVDBUS_REQUEST_STANDBY\n");
}

void PlayableChanged(const char*, const char*, const char* new_published_id, const char*, void*) {
  ovdbus_log(OVDBUS_INFO, "PlayableChanged: %s\n", new_published_id);
}

constexpr OVDBusComponentParams kComponentParams = {
    .is_controller = false,
    .request_bitmask = OVDBUS_REQUEST_STANDBY,
    .ctrl_callbacks = {.on_current_master = MasterAction,
                       .on_playerstate = PlayerStateAction,
                       .on_progress = ProgressAction,
                       .on_progress_seek = ProgressSeek,
                       .on_stop = StopAction,
                       .on_pause = PauseAction,
                       .on_resume = ResumeAction,
                       .on_next = NextAction,
                       .on_previous = PreviousAction,
                       .on_shuffle = ShuffleAction,
                       .on_repeat = RepeatAction,
                       .on_volume = VolumeAction,
                       .on_metadata = MetadataAction,
                       .on_request = RequestAction},
    .status_callbacks = {.on_becameactive = BecameActive,
                         .on_becameinactive = BecameInactive,
                         .on_playablechanged = PlayableChanged},
};

std::string Render(OVDBusActionSettingType type, OVDBusActionSettingValue value) {
  switch (type) {
    case OVDBUS_ACTION_SETTING_TYPE_BOOL:
      return value.bool_value ? "true" : "false";
    case OVDBUS_ACTION_SETTING_TYPE_INT32:
      return std::to_string(value.int32_value);
    case OVDBUS_ACTION_SETTING_TYPE_DOUBLE:
      return StringPrintf("%f", value.double_value);
    default:
      return std::string(TextOrEmpty(value.string_value));
  }
}

bool AreEqual(OVDBusActionSettingType type, OVDBusActionSettingValue a, OVDBusActionSettingValue b) {
  // Only a double loses something in its text.
  return type == OVDBUS_ACTION_SETTING_TYPE_DOUBLE ? a.double_value == b.double_value
                                                   : Render(type, a) == Render(type, b);
}

}  // namespace

bool PlayWatch::Start(OVDBusBusType bus_type) {
  const OVDBusClientCallbacks callbacks = {.on_playerrestarted = kCallback<&PlayWatch::PlayerRestartedAction>,
                                           .on_setting_changed = kCallback<&PlayWatch::SettingChanged>,
                                           .data = this};
  return session_.Connect("playwatch", callbacks, bus_type) && session_.Register(kComponentParams);
}

void PlayWatch::PlayerRestartedAction() {
  ovdbus_log(OVDBUS_INFO, "PlayerRestartedAction\n");
  session_.Reregister();
}

void PlayWatch::SettingChanged(const char* id, OVDBusActionSettingType type, OVDBusActionSettingValue value) {
  const std::string text(Utf8Prefix(Render(type, value), kMaxRenderedValue));
  if (!verify_settings_)
    return ovdbus_log(OVDBUS_INFO, "SettingChanged: id: %s value: %s\n", id, text.c_str());

  OVDBusActionSettingType stored_type{};
  OVDBusActionSettingValue stored{};
  if (ovdbus_get_setting(session_.handle(), id, &stored_type, &stored) != OVDBUS_ACTION_STATUS_SUCCESS) {
    return ovdbus_log(OVDBUS_ERROR, "Get settings failed\n");
  }
  if (stored_type != type) return ovdbus_log(OVDBUS_ERROR, "Mismatched setting type\n");
  const bool agree = AreEqual(type, value, stored);
  ovdbus_log(agree ? OVDBUS_INFO : OVDBUS_ERROR, "%s SettingChanged: id: %s value: %s\n",
             agree ? "Verified" : "Failed", id, text.c_str());
}

}  // namespace orvik
