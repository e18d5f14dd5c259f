#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace orvik {

using SteadyTime = std::chrono::steady_clock::time_point;

struct CommandResult {
  std::string output;              // valid UTF-8
  std::optional<int> exit_status;  // none when the tool did not start or was killed
};

// What the service asks of the machine it runs on. This class is the real one; tests derive from it.
class Machine {
 public:
  virtual ~Machine() = default;

  virtual SteadyTime Now() const { return std::chrono::steady_clock::now(); }

  // Finds the tool through PATH, runs it without a shell, and logs its command line and output.
  virtual CommandResult RunCommand(const std::vector<std::string>& command);

  // Both return 0 or an errno.
  virtual int Mount(const std::string& source, const std::string& target, const char* filesystemtype,
                    unsigned long flags, const std::string& data);
  virtual int Unmount(const std::string& target, int flags);
};

// A caller's value is given to a tool only if the tool cannot take it for an option.
inline bool IsToolArgument(const std::string& value) { return !value.empty() && !value.starts_with('-'); }

}  // namespace orvik
