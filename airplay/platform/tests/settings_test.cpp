#include "airplay/platform/preferences.h"
#include "airplay/platform/startup_arguments.h"
#include "airplay/platform/tests/temporary_directory.h"
#include "airplay/platform/zone_names.h"

namespace airplay {
namespace {

namespace fs = std::filesystem;
using PreferencesTest = TestWithDirectory;

TEST_F(PreferencesTest, ReportsAFailedWriteAndMakesItGoodWithTheNext) {
  const std::string path = directory_ + "/missing/raopd.plist";
  Preferences preferences(path);
  EXPECT_NE(preferences.SetForZone(1, "Password", "secret"), kNoErr);
  fs::create_directory(directory_ + "/missing");
  EXPECT_EQ(preferences.SetForZone(1, "Password", "secret"), kNoErr);
  EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(Preferences(path).GetForZone(1, "Password"), Value("secret"));
  EXPECT_EQ(Preferences(path).GetForZone(0, "Password"), std::nullopt);
}

TEST_F(PreferencesTest, ARenameReplacesEveryZonesNameThatDiffersAndIsKept) {
  const std::string path = directory_ + "/raopd.plist";
  Preferences preferences(path);
  ZoneNames names(preferences, 3);
  names.NameNewZones("vm");
  preferences.SetForZone(1, "name", "Den");
  preferences.SetForZone(2, "name", "Hall - 2");

  EXPECT_EQ(names.Rename(""), std::vector<int>());
  EXPECT_EQ(names.Rename("Hall"), (std::vector<int>{0, 1}));
  EXPECT_EQ(names.Rename("Hall"), std::vector<int>());
  Preferences stored(path);
  EXPECT_EQ(stored.Get("name"), Value("Hall"));
  for (const int zone : {0, 1, 2}) {
    EXPECT_EQ(stored.GetForZone(zone, "name"), Value("Hall - " + std::to_string(zone)));
  }
  // A zone that a later start adds takes the new name too.
  ZoneNames(stored, 4).NameNewZones("vm");
  EXPECT_EQ(stored.GetForZone(3, "name"), Value("Hall - 3"));
}

TEST(StartupArguments, EndTheProgramUnlessAllAreGood) {
  const std::pair<std::vector<const char*>, int> cases[] = {
      {{"raopd", "-z", "0"}, 1}, {{"raopd", "--zone", "11"}, 1}, {{"raopd", "-n"}, 1},
      {{"raopd", "-x"}, 1},      {{"raopd", "-d", "ms"}, 1},     {{"raopd", "-d", "99999999999"}, 1},
      {{"raopd", "--help"}, 0},
  };
  for (const auto& [arguments, status] : cases) {
    EXPECT_EQ(std::get<ExitStatus>(ParseStartupArguments(arguments)).value, status) << arguments.back();
  }
}

}  // namespace
}  // namespace airplay
