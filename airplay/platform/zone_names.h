#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "airplay/platform/preferences.h"

namespace airplay {

// The names under which the zones are advertised, kept in the preferences: the device's name in "name",
// and each zone's own, "Kitchen - 0" for zone 0 of a device named Kitchen. A sender may give one zone a
// name of its own, and -n the device; the next rename of the device by the platform replaces them again.
//
// Beside the names the file keeps the platform's name for the device as it was when they were last set, so
// that a start can tell a rename that the platform made while the daemon was not running from a name that a
// user gave: only the former changes the platform's name.
class ZoneNames {
 public:
  ZoneNames(Preferences& preferences, int zoneCount) : preferences_(preferences), zoneCount_(zoneCount) {}

  // The device's name is `hostName` unless it has one, and a zone without a name gets one.
  void NameNewZones(const std::string& hostName);

  // At start: NameNewZones, then, with `platformName` the platform's name for the device now: when the
  // platform renamed the device since the names were set, the zones take the new name, as they would have
  // while running. A name given at this start (`nameGiven`, -n) holds until the platform renames the device;
  // a file without the platform's name, one from the first start among them, keeps its names.
  void AtStart(const std::string& hostName, std::string_view platformName, bool nameGiven);

  // The platform has renamed the device. Returns the zones whose name changed, whose advertisement must
  // follow.
  std::vector<int> Rename(std::string_view name);

 private:
  std::string Base() const;

  Preferences& preferences_;
  const int zoneCount_;
};

}  // namespace airplay
