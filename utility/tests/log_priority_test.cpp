/*
 * Sends log text into a pipe and compares the bytes that come out, with the pipe named as the
 * journal's stream or not. The Journal fixture makes the pipe, can put its identity into
 * JOURNAL_STREAM, and gives back the output once its write end is closed. The environment and
 * standard error belong to the whole process, so these tests cannot run side by side in one
 * process.
 */
#include "utility/log_priority.h"

#include <gmock/gmock.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "utility/scope_exit.h"
#include "utility/unique_fd.h"

namespace orvik {
namespace {

// A pipe that JOURNAL_STREAM names, or does not, as systemd names a unit's stream.
class Journal {
 public:
  explicit Journal(bool named) {
    int ends[2];
    EXPECT_EQ(pipe(ends), 0);
    read_.reset(ends[0]);
    write_.reset(ends[1]);
    struct stat status;
    EXPECT_EQ(fstat(write_.get(), &status), 0);
    // A pipe has a device and an inode too, so fstat can identify it as it would the journal's
    // stream.
    const std::string identity = std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
    if (named) setenv("JOURNAL_STREAM", identity.c_str(), 1);
  }
  // Unset even when the constructor set nothing, because a test may have set the variable itself.
  ~Journal() { unsetenv("JOURNAL_STREAM"); }

  int fd() const { return write_.get(); }

  std::string Take() {
    // Closing the write end lets read reach the end of the file; with another copy still open the
    // loop would block. After this, fd() no longer gives a descriptor to write to.
    write_.reset();
    std::string text;
    char piece[256];
    for (ssize_t count; (count = read(read_.get(), piece, sizeof piece)) > 0;) text.append(piece, count);
    return text;
  }

 private:
  UniqueFd read_;
  UniqueFd write_;
};

TEST(WriteLog, PrefixesEveryLineOnlyOnTheJournalsStream) {
  Journal journal(true);
  EXPECT_TRUE(WriteLog(journal.fd(), LogPriority::kError, "failed\n"));
  EXPECT_TRUE(WriteLog(journal.fd(), LogPriority::kWarning, "two\nlines\n"));
  EXPECT_FALSE(WriteLog(journal.fd(), LogPriority::kInfo, "a line in "));
  // With at_line_start false the text continues the open line, so three calls yield one line with
  // a single prefix.
  EXPECT_FALSE(WriteLog(journal.fd(), LogPriority::kInfo, "pieces", false));
  EXPECT_TRUE(WriteLog(journal.fd(), LogPriority::kInfo, "\n", false));
  EXPECT_FALSE(WriteLog(journal.fd(), LogPriority::kCritical, "no line end"));
  EXPECT_EQ(journal.Take(), "<3>failed\n<4>two\n<4>lines\n<6>a line in pieces\n<2>no line end");

  for (const char* other : {"", "1:2", "garbage", static_cast<const char*>(nullptr)}) {
    Journal elsewhere(false);
    if (other) setenv("JOURNAL_STREAM", other, 1);
    WriteLog(elsewhere.fd(), LogPriority::kError, "failed\n");
    EXPECT_EQ(elsewhere.Take(), "failed\n") << (other ? other : "unset");
  }
}

TEST(WriteLog, PrefixesALongTextLineByLine) {
  Journal journal(true);
  const std::string line(1000, 'x');
  std::string text;
  // Nine lines of 1001 bytes make 9009, beyond the 4096 that Linux writes to a pipe atomically, so
  // this covers text too long for one atomic write. It still fits a pipe's default 64 KiB, which
  // matters because nothing reads before Take.
  for (int i = 0; i < 9; ++i) text += line + "\n";
  WriteLog(journal.fd(), LogPriority::kDebug, text);
  std::string expected;
  for (int i = 0; i < 9; ++i) expected += "<7>" + line + "\n";
  EXPECT_EQ(journal.Take(), expected);
}

// A crash handler takes the stream when it is installed and may not read the environment when it reports.
TEST(BeginLogLine, WritesThePrefixOnTheStreamTakenBeforehand) {
  Journal journal(true);
  const JournalStream taken = JournalStream::FromEnvironment();
  unsetenv("JOURNAL_STREAM");
  BeginLogLine(journal.fd(), LogPriority::kCritical, taken);
  // The variable is gone by now, so a stream taken here matches no descriptor and adds nothing to
  // the prefix from the call above.
  BeginLogLine(journal.fd(), LogPriority::kCritical, JournalStream::FromEnvironment());
  EXPECT_EQ(journal.Take(), "<2>");
}

// The consoles' lines had no length limit before they took a priority, and a cut line would lose its end.
TEST(PrintLog, KeepsALineLongerThanAPipesPieceWhole) {
  const std::string line(5000, 'x');
  for (const bool named : {false, true}) {
    Journal journal(named);
    // The stream owns a duplicate, so fclose leaves the fixture's own descriptor open for Take to
    // close.
    std::FILE* stream = fdopen(dup(journal.fd()), "w");
    ASSERT_NE(stream, nullptr);
    PrintLog(stream, LogPriority::kError, "%s\n", line.c_str());
    std::fclose(stream);
    const std::string taken = journal.Take();
    EXPECT_EQ(taken.size(), line.size() + (named ? 4 : 1)) << named;
    EXPECT_TRUE(taken == (named ? "<3>" : "") + line + "\n") << named;
  }
}

TEST(DebugLog, EachLevelReachesTheJournalAtItsPriority) {
  const DebugLog::Level old_level = DebugLog::debug_level_;
  DebugLog::debug_level_ = DebugLog::VERBOSE;
  const UniqueFd standard_error(dup(STDERR_FILENO));
  const auto restore = ScopeExit([&] {
    dup2(standard_error.get(), STDERR_FILENO);
    DebugLog::debug_level_ = old_level;
  });
  Journal journal(true);
  dup2(journal.fd(), STDERR_FILENO);

  struct Case {
    DebugLog::Level level;
    const char* expected;
  };
  constexpr Case kCases[] = {{DebugLog::ALWAYS, "<5>line\n"}, {DebugLog::CRITICAL, "<2>line\n"},
                             {DebugLog::ERROR, "<3>line\n"},  {DebugLog::WARNING, "<4>line\n"},
                             {DebugLog::INFO, "<6>line\n"},   {DebugLog::VERBOSE, "<7>line\n"}};
  std::string expected;
  for (const Case& line : kCases) {
    DebugLog::Output(line.level, "line");
    expected += line.expected;
  }
  // Adds nothing to the expected text, so a line written at this level would fail the comparison.
  DebugLog::Output(DebugLog::NONE, "never");
  // Standard error is a second write end of the pipe, so it has to be put back before Take, which
  // would otherwise wait forever for the end of the file.
  dup2(standard_error.get(), STDERR_FILENO);
  EXPECT_EQ(journal.Take(), expected);
}

}  // namespace
}  // namespace orvik
