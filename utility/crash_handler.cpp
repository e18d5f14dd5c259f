#include "utility/crash_handler.h"

#include <execinfo.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <charconv>
#include <csignal>
#include <cstdlib>

#include "utility/debug_log.h"
#include "utility/file.h"
#include "utility/log_priority.h"

namespace orvik {
namespace {

struct CrashSignal {
  int number;
  const char* name;
};
constexpr CrashSignal kCrashSignals[] = {
    {SIGSEGV, "sigsegv"}, {SIGBUS, "sigbus"}, {SIGPIPE, "sigpipe"}, {SIGABRT, "sigabrt"}};

std::atomic<AfterCrash> after_crash;
std::atomic_flag is_crashing;
std::array<void*, 64> crasharray;
// Taken when the handler is installed: the handler may not read the environment.
JournalStream journal;

// The handler may have interrupted malloc or stdio, so it uses neither. Each line is a critical one.
void Print(std::string_view text) { WriteAll(STDERR_FILENO, AsBytes(text)); }

void PrintLine(std::string_view label, int number) {
  std::array<char, 16> digits;
  BeginLogLine(STDERR_FILENO, LogPriority::kCritical, journal);
  Print(label);
  Print({digits.data(), std::to_chars(digits.begin(), digits.end(), number).ptr});
  Print("\n");
}

void backtrace_exit_handler(int signal_number) {
  if (is_crashing.test_and_set()) return;
  PrintLine("Exit with signal ", signal_number);
  const int frames = backtrace(crasharray.data(), crasharray.size());
  PrintLine("Size of backtrace ", frames);
  for (int frame = 0; frame < frames; ++frame) {
    BeginLogLine(STDERR_FILENO, LogPriority::kCritical, journal);
    backtrace_symbols_fd(&crasharray[frame], 1, STDERR_FILENO);
  }
  if (after_crash == AfterCrash::kRaiseSigkill) {
    BeginLogLine(STDERR_FILENO, LogPriority::kCritical, journal);
    Print("Raising SIGKILL\n");
    raise(SIGKILL);
  }
  _exit(EXIT_FAILURE);
}

}  // namespace

void InstallCrashHandler(AfterCrash ending) {
  after_crash = ending;
  journal = JournalStream::FromEnvironment();
  // The first backtrace loads the unwinder, which must not happen inside the handler.
  backtrace(crasharray.data(), 1);
  for (const CrashSignal& crash : kCrashSignals) {
    if (std::signal(crash.number, backtrace_exit_handler) == SIG_ERR) {
      DebugLog::Output(DebugLog::ERROR, "could not add %s handler\n", crash.name);
    }
  }
}

}  // namespace orvik
