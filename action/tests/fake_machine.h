/*
 * Stands in for the real machine in tests: the code under test gets scripted results, and what it
 * asked for is recorded as text in calls. Fixtures derive from it and pass themselves as the
 * Machine.
 */
#pragma once

#include <gmock/gmock.h>
#include <unistd.h>

#include <deque>
#include <filesystem>

#include "action/lines.h"
#include "action/machine.h"

namespace orvik {

// A machine whose clock, tools and mounts a test scripts, with a scratch directory.
class FakeMachine : public Machine, public testing::Test {
 public:
  FakeMachine() { std::filesystem::create_directories(directory); }
  ~FakeMachine() override { std::filesystem::remove_all(directory); }

  SteadyTime Now() const override { return now; }

  CommandResult RunCommand(const std::vector<std::string>& command) override {
    calls.push_back(Join(command, ' '));
    // With nothing scripted, a tool fails with no output.
    if (outputs.empty()) return {"", 1};
    const CommandResult result = outputs.front();
    outputs.pop_front();
    return result;
  }

  int Mount(const std::string& source, const std::string&, const char* type, unsigned long flags,
            const std::string& data) override {
    calls.push_back(Join({source, type, std::to_string(flags), data}, ' '));
    return error_number;
  }

  int Unmount(const std::string& target, int flags) override {
    // The directory is cut off: its subdirectory "/1" with flags 2 reads "unmount /1 2".
    calls.push_back("unmount " + target.substr(directory.size()) + " " + std::to_string(flags));
    return error_number;
  }

  // The process id keeps test processes that run at once apart.
  const std::string directory = testing::TempDir() + "action-" + std::to_string(getpid());
  SteadyTime now{std::chrono::seconds(1)};
  std::deque<CommandResult> outputs;
  int error_number = 0;
  std::vector<std::string> calls;
};

}  // namespace orvik
