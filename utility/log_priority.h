#pragma once

// The journal keeps a priority with every line, and on a unit's standard output and error it reads that
// priority from a "<N>" before the line. Every logger of the daemons writes through here, so that
// `journalctl -p err` shows their errors, while a terminal, a pipe or a log file gets the text as it stands.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>

#include "utility/debug_log.h"

namespace orvik {

// Syslog's priorities, by syslog's numbers.
enum class LogPriority : int { kEmergency, kAlert, kCritical, kError, kWarning, kNotice, kInfo, kDebug };

// Where a level of the process-wide log goes in the journal.
LogPriority PriorityOf(DebugLog::Level level);

// The stream that JOURNAL_STREAM names by device and inode: systemd sets it for a unit whose output goes to
// the journal, and children inherit it whatever their own output is.
class JournalStream {
 public:
  struct Identity {
    uint64_t device = 0;
    uint64_t inode = 0;
  };

  // Reads the environment, which a signal handler may not do: one takes the stream beforehand.
  static JournalStream FromEnvironment();

  // Whether `fd` is that stream. Safe in a signal handler.
  bool Is(int fd) const;

 private:
  std::optional<Identity> identity_;
};

// Whether `fd` is the journal's stream now.
bool IsJournalStream(int fd);

// Writes `text` to `fd`, in one write when it fits in a pipe's atomic size. On the journal's stream each line
// that the text starts gets the priority's prefix; `at_line_start` false says that the text goes on with a
// line begun before. Returns whether the text ends a line. Keeps errno; does not allocate, and takes no lock.
bool WriteLog(int fd, LogPriority priority, std::string_view text, bool at_line_start = true);

// The prefix alone, on the journal's stream, for a line that another function writes straight to `fd`.
// Safe in a signal handler.
void BeginLogLine(int fd, LogPriority priority, const JournalStream& journal);

// Formats as printf does, at any length, and writes the text to the stream's descriptor, after what the
// stream holds.
void PrintLog(std::FILE* stream, LogPriority priority, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

}  // namespace orvik
