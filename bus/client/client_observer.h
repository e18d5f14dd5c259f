#pragma once

#include <span>
#include <string>

#include "bus/ovdbus.h"

namespace orvik {

// The events that every source hears, whatever its component does.
class OVDBusClientObserver {
 public:
  virtual ~OVDBusClientObserver() = default;

  virtual void PlayerRestarted() = 0;
  virtual void HostnameChanged(const std::string& hostname, const std::string& caller_id) = 0;
  virtual void SpeakerConfigChanged(const std::string& layout,
                                    std::span<const OVDBusSpeakerProperty> speakers) = 0;
  virtual void OutputCorrectionChanged(const std::string& correction_type, int32_t value) = 0;
  virtual void SettingChange(const std::string& id, OVDBusActionSettingType type,
                             OVDBusActionSettingValue value) = 0;
};

}  // namespace orvik
