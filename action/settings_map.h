#pragma once

#include "action/ovkaction_api.h"

namespace orvik {

// The last known value of each setting that the media center has announced.
class SettingsMap {
 public:
  // Takes a JSON-RPC notification and returns the settings to signal: those that a "SettingChanged" changed.
  Settings ProcessAnnouncement(const std::string& sender, const std::string& message,
                               const std::string& payload);

  std::optional<SettingValue> GetSetting(const std::string& id) const;

 private:
  void UpdateSettingsMap(const std::string& id, const SettingValue& value, Settings& changes);

  Settings settings_map_;
};

}  // namespace orvik
