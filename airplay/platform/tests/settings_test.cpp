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

// Only the platform's rename of the device moves the names, whether the daemon ran then or not; a name that a
// sender or -n gave stays until the next.
TEST_F(PreferencesTest, AStartFollowsARenameMadeWhileStoppedAndKeepsAGivenName) {
  const std::string path = directory_ + "/raopd.plist";
  const auto zoneNames = [&path] {
    const Preferences stored(path);
    std::vector<std::optional<Value>> names;
    for (const int zone : {0, 1}) names.push_back(stored.GetForZone(zone, "name"));
    return names;
  };
  const auto start = [&path](const char* platformName, const char* givenName = nullptr) {
    Preferences preferences(path);
    if (givenName) preferences.Set("name", givenName);
    ZoneNames(preferences, 2).AtStart("vm", platformName, givenName != nullptr);
  };

  // The first start names the zones after the system's host name, whatever the platform calls the device.
  start("Orvik");
  EXPECT_EQ(zoneNames(), (std::vector<std::optional<Value>>{Value("vm - 0"), Value("vm - 1")}));
  Preferences(path).SetForZone(1, "name", "Den");
  start("Orvik");
  EXPECT_EQ(zoneNames(), (std::vector<std::optional<Value>>{Value("vm - 0"), Value("Den")}));

  start("Lounge");
  EXPECT_EQ(zoneNames(), (std::vector<std::optional<Value>>{Value("Lounge - 0"), Value("Lounge - 1")}));
  EXPECT_EQ(Preferences(path).Get("name"), Value("Lounge"));

  // Renamed while stopped, and given a name on the command line at the same start: the given one holds,
  // then and at later starts. The zones keep their names, as after any -n.
  start("Attic", "Mine");
  start("Attic");
  EXPECT_EQ(Preferences(path).Get("name"), Value("Mine"));
  EXPECT_EQ(zoneNames(), (std::vector<std::optional<Value>>{Value("Lounge - 0"), Value("Lounge - 1")}));
  start("Hall");
  EXPECT_EQ(zoneNames(), (std::vector<std::optional<Value>>{Value("Hall - 0"), Value("Hall - 1")}));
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
