#include "zorev/framework/debug_console_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <sstream>

#include "utility/text.h"
#include "zorev/common/log.h"

namespace quarn {
namespace {

constexpr mode_t kPipeMode = 0600;

constexpr char kUsage[] =
    "---------------------------------------------------\n"
    " [Usage]\n"
    "---------------------------------------------------\n"
    " $ echo '{cmd} {arg} ...' > /tmp/quarn-debug\n"
    "---------------------------------------------------\n"
    " # dump      : 'dump {component} {target}'\n"
    " # debug     : 'debug {component} {target} {params...}'\n"
    " # log-level : 'log-level {level(0-6)}'\n"
    "---------------------------------------------------\n";

bool isOwnPipe(const struct stat& status) { return S_ISFIFO(status.st_mode) && status.st_uid == geteuid(); }

// Anybody can put something at a path in /tmp, so nothing but our own pipe is opened. The second look catches
// an exchange after the first. Holding the writing end too keeps reads from ever seeing end-of-file.
orvik::UniqueFd openOwnPipe(const std::string& path) {
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0 || !isOwnPipe(status)) return {};
  orvik::UniqueFd pipe(open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  if (!pipe || fstat(pipe.get(), &status) != 0 || !isOwnPipe(status)) return {};
  if (fchmod(pipe.get(), kPipeMode) != 0) return {};
  return pipe;
}

orvik::UniqueFd createAndOpenPipe(const std::string& path) {
  if (mkfifo(path.c_str(), kPipeMode) == 0) {
    QUARN_LOG_DEBUG("FIFO ({}) is created", path);
  } else if (errno != EEXIST) {
    QUARN_LOG_ERROR("mknod ({}) failed", path);
    return {};
  }
  orvik::UniqueFd pipe = openOwnPipe(path);
  if (!pipe) QUARN_LOG_ERROR("open ({}) failed", path);
  return pipe;
}

std::string readUntilEmpty(int pipe) {
  std::string text;
  char buffer[512];
  for (ssize_t count; (count = read(pipe, buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<size_t>(count));
  }
  return text;
}

// Cuts at every single blank, so words can be empty; there is always one.
std::vector<std::string> parseCommandLine(const std::string& line) {
  QUARN_LOG_DEBUG("input --> {}", line);
  const auto words = orvik::Split(line, ' ');
  return {words.begin(), words.end()};
}

int levelFromWord(const std::string& word) {
  const long level = std::strtol(word.c_str(), nullptr, 10);
  return static_cast<int>(std::clamp<long>(level, QuarnLogger::kLevelOff, QuarnLogger::kLevelTrace));
}

std::string framed(const char* verb, const std::string& component, const std::string& target,
                   const std::string& text) {
  const std::string rule(42, '-');
  return fmt::format("{0}\n {1}: {2} - {3}\n{0}\n{4}\n{0}\n", rule, verb, component, target, text);
}

}  // namespace

void DebugConsolePort::start(const std::string& path) {
  if (orvik::UniqueFd pipe = createAndOpenPipe(path)) {
    thread_ = std::thread(&DebugConsolePort::run, this, path, std::move(pipe));
  }
}

void DebugConsolePort::stop() {
  if (!thread_.joinable()) return;
  stop_event_.Signal();
  thread_.join();
}

void DebugConsolePort::run(const std::string& path, orvik::UniqueFd pipe) {
  QUARN_LOG_DEBUG("loop started");
  bool exiting = false;
  while (!exiting && stop_event_.WaitFor(pipe.get(), POLLIN)) exiting = !runPendingCommands(pipe.get());
  if (!exiting) QUARN_LOG_DEBUG("debug-console is stopped.");
  QUARN_LOG_DEBUG("loop end\n");
  unlink(path.c_str());
}

bool DebugConsolePort::runPendingCommands(int pipe) {
  std::istringstream lines(readUntilEmpty(pipe));
  for (std::string line; std::getline(lines, line);) {
    if (!exec(parseCommandLine(line.substr(0, line.find('\0'))))) return false;
  }
  return true;
}

bool DebugConsolePort::exec(const std::vector<std::string>& words) {
  const std::string& command = words.front();
  if (command == "exit") {
    QUARN_LOG_INFO("##### Exit debug console #####");
    return false;
  }
  if (command == "dump" && words.size() >= 3) {
    dump(words[1], words[2]);
  } else if (command == "debug" && words.size() >= 4) {
    debug(words[1], words[2], {words.begin() + 2, words.end()});
  } else if (command == "log-level" && words.size() >= 2) {
    QuarnLogger::setLogLevel(levelFromWord(words[1]));
  } else {
    if (command == "dump" || command == "debug" || command == "log-level") QUARN_LOG_ERROR("too few args");
    showUsage();
  }
  return true;
}

void DebugConsolePort::dump(const std::string& component, const std::string& target) {
  print(framed("Dump", component, target, manager_->dump(component, target)));
}

void DebugConsolePort::debug(const std::string& component, const std::string& target,
                             const std::vector<std::string>& params) {
  print(framed("Debug", component, target, manager_->debug(component, target, params)));
}

void DebugConsolePort::showUsage() { print(kUsage); }

// In one piece, so that no log line lands in the middle.
void DebugConsolePort::print(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), output_);
  std::fflush(output_);
}

}  // namespace quarn
