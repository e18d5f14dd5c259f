#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "utility/stop_event.h"
#include "utility/unique_fd.h"
#include "zorev/framework/service_manager.h"

namespace quarn {

// The developer's console: a thread that reads commands, one a line, from a named pipe that only the daemon's
// user can write, and answers on standard output. An object serves one start.
class DebugConsolePort {
 public:
  static constexpr char kDefaultPath[] = "/tmp/quarn-debug";

  explicit DebugConsolePort(std::shared_ptr<ServiceManager> manager, std::FILE* output = stdout)
      : manager_(std::move(manager)), output_(output) {}
  ~DebugConsolePort() { stop(); }

  // A pipe that cannot be had is logged; the program goes on without a console.
  void start(const std::string& path = kDefaultPath);
  // Ends the thread, which removes the pipe.
  void stop();

 private:
  void run(const std::string& path, orvik::UniqueFd pipe);
  // Each is false when the console is to end.
  bool runPendingCommands(int pipe);
  bool exec(const std::vector<std::string>& words);

  void dump(const std::string& component, const std::string& target);
  void debug(const std::string& component, const std::string& target, const std::vector<std::string>& params);
  void showUsage();
  void print(const std::string& text);

  const std::shared_ptr<ServiceManager> manager_;
  std::FILE* const output_;
  orvik::StopEvent stop_event_;
  std::thread thread_;
};

}  // namespace quarn
