#include "airplay/platform/zone_names.h"

#include "utility/utf8.h"

namespace airplay {
namespace {

constexpr char kName[] = "name";
constexpr char kNamelessBase[] = "Zone";
// The platform's name for the device when the names were last set from it.
constexpr char kPlatformName[] = "platformHostname";

std::string ZoneName(std::string_view base, int zone) {
  return std::string(base) + " - " + std::to_string(zone);
}

}  // namespace

void ZoneNames::NameNewZones(const std::string& hostName) {
  if (!preferences_.Get(kName)) preferences_.Set(kName, orvik::RepairUtf8(hostName));
  const std::string base = Base();
  for (int zone = 0; zone < zoneCount_; ++zone) {
    if (!preferences_.GetForZone(zone, kName)) preferences_.SetForZone(zone, kName, ZoneName(base, zone));
  }
}

void ZoneNames::AtStart(const std::string& hostName, std::string_view platformName, bool nameGiven) {
  NameNewZones(hostName);
  const std::optional<Value> known = preferences_.Get(kPlatformName);
  if (nameGiven || !known) {
    preferences_.Set(kPlatformName, orvik::RepairUtf8(platformName));
  } else if (*known != Value(orvik::RepairUtf8(platformName))) {
    Rename(platformName);
  }
}

std::vector<int> ZoneNames::Rename(std::string_view name) {
  const std::string base = orvik::RepairUtf8(name);
  std::vector<int> renamed;
  // An empty name would leave the zones called " - 0".
  if (base.empty()) return renamed;
  // Kept for a restart, and for the zones that a later start adds.
  preferences_.Set(kName, base);
  for (int zone = 0; zone < zoneCount_; ++zone) {
    const Value wanted(ZoneName(base, zone));
    if (preferences_.GetForZone(zone, kName) == wanted) continue;
    preferences_.SetForZone(zone, kName, wanted);
    renamed.push_back(zone);
  }
  // Last, once the names that it stands for are stored: a start after a cut in between renames again.
  preferences_.Set(kPlatformName, base);
  return renamed;
}

std::string ZoneNames::Base() const {
  const std::optional<Value> name = preferences_.Get(kName);
  const std::string* text = name ? name->As<std::string>() : nullptr;
  return text ? *text : kNamelessBase;
}

}  // namespace airplay
