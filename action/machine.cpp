#include "action/machine.h"

#include <sys/mount.h>
#include <sys/wait.h>

#include "action/lines.h"
#include "utility/debug_log.h"
#include "utility/expect.h"
#include "utility/glib_ptr.h"
#include "utility/utf8.h"

namespace orvik {

CommandResult Machine::RunCommand(const std::vector<std::string>& command) {
  std::vector<char*> argv;
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  const std::string command_line = Join(command, ' ');
  DebugLog::Output(DebugLog::VERBOSE, "Command: %s\n", command_line.c_str());

  GPtr<char> output;
  int wait_status = 0;
  const bool started = g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                                    Out(output), nullptr, &wait_status, nullptr);
  if (!OVK_EXPECT(started)) return {};

  CommandResult result{RepairUtf8(output.get())};
  if (WIFEXITED(wait_status)) result.exit_status = WEXITSTATUS(wait_status);
  for (const std::string_view line : Lines(result.output)) {
    DebugLog::Output(DebugLog::VERBOSE, "  %s\n", std::string(line).c_str());
  }
  if (result.exit_status != 0)
    DebugLog::Output(DebugLog::ERROR, "Command failed: %s\n", command_line.c_str());
  return result;
}

int Machine::Mount(const std::string& source, const std::string& target, const char* filesystemtype,
                   unsigned long flags, const std::string& data) {
  return mount(source.c_str(), target.c_str(), filesystemtype, flags, data.c_str()) == 0 ? 0 : errno;
}

int Machine::Unmount(const std::string& target, int flags) {
  return umount2(target.c_str(), flags) == 0 ? 0 : errno;
}

}  // namespace orvik
