#include "airplay/platform/device_volume.h"

#include <chrono>
#include <cstdio>
#include <utility>

#include "airplay/receiver/audio/volume.h"
#include "utility/log_priority.h"

namespace airplay {
namespace {

constexpr std::chrono::milliseconds kCoalescingDelay{200};

}  // namespace

double utils_volume_percent_to_db(uint32_t percent) {
  if (percent > kMaxVolumePercent) {
    ovdbus_log(OVDBUS_ERROR, "volume_to_db: over volume %u\n", percent);
    percent = kMaxVolumePercent;
  }
  if (percent == 0) return kAirTunesSilenceVolumeDB;
  return (static_cast<double>(percent) - kMaxVolumePercent) / kVolumePercentPerDB;
}

uint32_t utils_db_to_volume_percent(double decibels) {
  return static_cast<uint32_t>(VolumeDBToPercent(decibels));
}

void DeviceVolume::UseSoftVolume() {
  const std::lock_guard lock(mutex_);
  use_soft_volume_ = true;
}

void DeviceVolume::orvik_set_platform_volume(uint32_t percent) {
  ovdbus_log(OVDBUS_VERBOSE, "orvik_set_platform_volume: %u\n", percent);
  const std::lock_guard lock(mutex_);
  if (std::exchange(last_known_, percent) == percent) return;
  percent_ = percent;
  if (!pending_send_) pending_send_ = orvik::RunAfter(kCoalescingDelay, [this] { SendDelayedVolume(); });
}

double DeviceVolume::orvik_volume_to_db() const {
  const std::lock_guard lock(mutex_);
  return utils_volume_percent_to_db(percent_);
}

bool DeviceVolume::NoteHardVolume(uint32_t percent) {
  const std::lock_guard lock(mutex_);
  if (!use_soft_volume_) last_known_ = percent_ = percent;
  return !use_soft_volume_;
}

void DeviceVolume::RestoreSoftVolume() const {
  std::unique_lock lock(mutex_);
  if (!use_soft_volume_) return;
  const uint32_t percent = percent_;
  lock.unlock();
  ovdbus_set_soft_volume(handle_, percent);
}

void DeviceVolume::SendDelayedVolume() {
  std::unique_lock lock(mutex_);
  const bool soft = use_soft_volume_;
  const uint32_t percent = percent_;
  pending_send_.reset();
  lock.unlock();

  (soft ? ovdbus_set_soft_volume : ovdbus_set_hard_volume)(handle_, percent);
  orvik::PrintLog(stderr, orvik::LogPriority::kInfo, "Delayed volume sent : %u Soft vol : %d\n", percent,
                  soft);
}

}  // namespace airplay
