#include <gmock/gmock.h>

#include <csignal>
#include <filesystem>

#include "utility/daemon.h"
#include "utility/file.h"
#include "utility/main_loop.h"
#include "utility/worker.h"

namespace orvik {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

TEST(Worker, RunsRequestsInOrderAndFinishesThemWhenStopped) {
  std::vector<int> ran;
  Worker worker;
  worker.Post([&] { ran.push_back(1); });
  worker.Start("test");
  EXPECT_EQ(worker.Call([&] { return worker.Call([&] { return ran.size(); }); }), 1u);
  worker.Post([&] { ran.push_back(2); });
  worker.Stop();
  EXPECT_THAT(ran, testing::ElementsAre(1, 2));
}

TEST(Worker, KeepsHouseWithoutRequests) {
  Queue<bool> passes;
  Worker worker;
  worker.Start("test", [&] {
    passes.Write(true);
    return 1ms;
  });
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(passes.ReadTimed(30s));
}

TEST(MainLoop, ASignalBeforeRunIsNotLost) {
  MainLoop loop;
  loop.QuitOnSignals({SIGHUP});
  std::raise(SIGHUP);
  bool overdue = false;
  const auto deadline = RunAfter(30s, [&] {
    overdue = true;
    loop.Quit();
  });
  loop.Run();
  EXPECT_FALSE(overdue);
}

TEST(ReplaceFile, SetsTheModeAndLeavesNothingElseBehind) {
  const fs::path directory = fs::path(testing::TempDir()) / ("replace-" + std::to_string(getpid()));
  fs::create_directories(directory / "taken");
  EXPECT_TRUE(ReplaceFile(directory / "store", AsBytes("a longer text"), 0644));
  EXPECT_TRUE(ReplaceFile(directory / "store", AsBytes("new"), 0600));
  EXPECT_FALSE(ReplaceFile(directory / "taken", AsBytes("new"), 0600));
  EXPECT_EQ(errno, EISDIR);
  EXPECT_EQ(ReadFile(directory / "store"), "new");
  EXPECT_EQ(fs::status(directory / "store").permissions(), fs::perms{0600});
  EXPECT_EQ(fs::remove_all(directory), 3u);
}

TEST(DaemonOptions, ReportsEveryComplaintOrOnlyTheFirst) {
  std::vector<std::string> words = {"--log-level", "loud", "--what", "--bus", "session", "--bus"};
  std::vector<char*> arguments;
  for (std::string& word : words) arguments.push_back(word.data());
  DaemonOptions options;
  const auto complaints = [&](OnOptionError on_error) {
    testing::internal::CaptureStderr();
    EXPECT_FALSE(ParseOptions(arguments, CommonOptionRules(options), on_error));
    return testing::internal::GetCapturedStderr();
  };
  EXPECT_EQ(complaints(OnOptionError::kStop), "Invalid log level\nInvalid options\n");
  EXPECT_EQ(complaints(OnOptionError::kContinue),
            "Invalid log level\nUnrecognised option: --what\nMissing bus type\nInvalid options\n");
  EXPECT_EQ(options.bus_type, G_BUS_TYPE_SESSION);
}

}  // namespace
}  // namespace orvik
