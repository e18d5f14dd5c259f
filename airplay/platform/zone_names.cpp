#include "airplay/platform/zone_names.h"

#include "utility/utf8.h"

namespace airplay {
namespace {

constexpr char kName[] = "name";
constexpr char kNamelessBase[] = "Zone";
// Read by nothing but this daemon, which looks its keys up by name: an extra one leaves the file's readers
// as they were.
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

void ZoneNames::FollowRenameWhileStopped(std::string_view platformName) {
  const std::optional<Value> known = preferences_.Get(kPlatformName);
  if (!known) {
    KeepGivenName(platformName);
  } else if (*known != Value(orvik::RepairUtf8(platformName))) {
    Rename(platformName);
  }
}

void ZoneNames::KeepGivenName(std::string_view platformName) {
  preferences_.Set(kPlatformName, orvik::RepairUtf8(platformName));
}

std::vector<int> ZoneNames::Rename(std::string_view name) {
  const std::string base = orvik::RepairUtf8(name);
  std::vector<int> renamed;
  // An empty name would leave the zones called " - 0".
  if (base.empty()) return renamed;
  // Kept for a restart, and for the zones that a later start adds.
  preferences_.Set(kPlatformName, base);
  preferences_.Set(kName, base);
  for (int zone = 0; zone < zoneCount_; ++zone) {
    const Value wanted(ZoneName(base, zone));
    if (preferences_.GetForZone(zone, kName) == wanted) continue;
    preferences_.SetForZone(zone, kName, wanted);
    renamed.push_back(zone);
  }
  return renamed;
}

std::string ZoneNames::Base() const {
  const std::optional<Value> name = preferences_.Get(kName);
  const std::string* text = name ? name->As<std::string>() : nullptr;
  return text ? *text : kNamelessBase;
}

}  // namespace airplay
