#include "airplay/platform/preferences.h"
#include "airplay/platform/startup_arguments.h"
#include "airplay/platform/tests/temporary_directory.h"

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
