#include "roon/platform/bridge/context.h"

namespace orvik::roon {
namespace {

constexpr uint32_t kOneStep = 1;

bool uses_soft_volume() { return ovcontext->traits.volume_mode == VolumeMode::kSoft; }

void queue_percent(const char* name, bool (*call)(OVDBusHandle, uint32_t), uint32_t percent) {
  ovcontext->commands.delayed_command([=] {
    ovdbus_log(OVDBUS_INFO, "%s: %d\n", name, percent);
    call(ovcontext->bus.handle(), percent);
  });
}

void queue_soft_volume(uint32_t percent) {
  queue_percent("player_command_set_soft_volume", ovdbus_set_soft_volume, percent);
}

template <typename... Arguments>
void queue_call(const char* name, bool (*call)(OVDBusHandle, Arguments...), Arguments... arguments) {
  ovcontext->commands.delayed_command([=] {
    ovdbus_log(OVDBUS_INFO, "%s\n", name);
    call(ovcontext->bus.handle(), arguments...);
  });
}

}  // namespace

bool orvik_use_incremental_volume() { return ovcontext->traits.volume_mode == VolumeMode::kIncremental; }

uint32_t orvik_get_volume_percent() {
  const VolumeSettings volume = ovcontext->read(&OvContext::volume);
  return uses_soft_volume() ? volume.soft_percent : volume.hard_percent;
}

void orvik_set_volume_percent(uint32_t percent) {
  const std::lock_guard lock(ovcontext->mutex);
  if (uses_soft_volume()) {
    ovcontext->volume.soft_percent = percent;
    if (!ovcontext->volume.muted) queue_soft_volume(percent);
  } else {
    ovcontext->volume.hard_percent = percent;
    queue_percent("player_command_set_hard_volume", ovdbus_set_hard_volume, percent);
  }
}

void orvik_increment_volume() {
  queue_call("player_command_increment_volume", ovdbus_increment_volume, kOneStep);
}

void orvik_decrement_volume() {
  queue_call("player_command_decrement_volume", ovdbus_decrement_volume, kOneStep);
}

bool orvik_get_mute() { return ovcontext->read(&OvContext::volume).muted; }

void orvik_set_mute(bool mute) {
  const std::lock_guard lock(ovcontext->mutex);
  ovcontext->volume.muted = mute;
  if (uses_soft_volume()) {
    queue_soft_volume(mute ? 0 : ovcontext->volume.soft_percent);
  } else if (mute) {
    queue_call("player_command_volume_mute", ovdbus_mute);
  } else {
    queue_call("player_command_volume_unmute", ovdbus_unmute);
  }
}

}  // namespace orvik::roon
