#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "airplay/platform/preferences.h"

namespace airplay {

// The names under which the zones are advertised, kept in the preferences: the device's name in "name",
// and each zone's own, "Kitchen - 0" for zone 0 of a device named Kitchen. A sender may give one zone a
// name of its own; the next rename of the device replaces it again.
class ZoneNames {
 public:
  ZoneNames(Preferences& preferences, int zoneCount) : preferences_(preferences), zoneCount_(zoneCount) {}

  // At start: the device's name is `hostName` unless it has one, and a zone without a name gets one.
  void NameNewZones(const std::string& hostName);

  // The device has been renamed. Returns the zones whose name changed, whose advertisement must follow.
  std::vector<int> Rename(std::string_view name);

 private:
  std::string Base() const;

  Preferences& preferences_;
  const int zoneCount_;
};

}  // namespace airplay
