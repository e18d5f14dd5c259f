#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

#include "bus/ovdbus.h"
#include "utility/glib_source.h"

namespace airplay {

double utils_volume_percent_to_db(uint32_t percent);
uint32_t utils_db_to_volume_percent(double decibels);

// The device's volume as the receiver knows it. A sender's slider makes a burst of changes, which go to
// the bus as one call every 200 ms, from the default main context. Any thread may call it.
class DeviceVolume {
 public:
  explicit DeviceVolume(OVDBusHandle handle) : handle_(handle) {}

  // Makes the volume the player's and not the amplifier's.
  void UseSoftVolume();

  void orvik_set_platform_volume(uint32_t percent);
  double orvik_volume_to_db() const;

  // Another component has moved the amplifier. True when that is the volume that the sender shows.
  bool NoteHardVolume(uint32_t percent);

  // Becoming master resets the player's volume; this puts ours back.
  void RestoreSoftVolume() const;

 private:
  void SendDelayedVolume();

  const OVDBusHandle handle_;
  mutable std::mutex mutex_;
  bool use_soft_volume_ = false;
  uint32_t percent_ = 0;
  // Not sent again: Spotify answers each change with an unmute, which the platform may report as a change.
  std::optional<uint32_t> last_known_;
  std::optional<orvik::AttachedSource> pending_send_;
};

}  // namespace airplay
