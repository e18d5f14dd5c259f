#include "airplay/platform/device_renamer.h"

#include "airplay/platform/preferences.h"
#include "airplay/platform/tests/temporary_directory.h"
#include "airplay/platform/zone_names.h"

namespace airplay {
namespace {

using DeviceRenamerTest = TestWithDirectory;

// The platform may rename the device while raopd is still setting its zones up: they start under the name
// asked for last, and later renames reach them as they come.
TEST_F(DeviceRenamerTest, ANameAskedForBeforeTheZonesAreSetUpIsTheirsOnceTheyAre) {
  Preferences preferences(directory_ + "/raopd.plist");
  ZoneNames(preferences, 2).NameNewZones("vm");
  std::vector<std::string> asked;
  const auto rename = [&](const std::string& name) {
    asked.push_back(name);
    ZoneNames(preferences, 2).Rename(name);
  };

  DeviceRenamer renamer;
  EXPECT_FALSE(renamer.Rename("Hall"));
  EXPECT_FALSE(renamer.Rename("Lounge"));
  renamer.Set(rename);
  EXPECT_EQ(asked, std::vector<std::string>{"Lounge"});
  EXPECT_EQ(preferences.GetForZone(1, "name"), Value("Lounge - 1"));

  EXPECT_TRUE(renamer.Rename("Attic"));
  EXPECT_EQ(preferences.GetForZone(0, "name"), Value("Attic - 0"));
  // A name is handed on once: setting the zones up again does not rename them back.
  renamer.Set(nullptr);
  renamer.Set(rename);
  EXPECT_EQ(asked, (std::vector<std::string>{"Lounge", "Attic"}));
}

}  // namespace
}  // namespace airplay
