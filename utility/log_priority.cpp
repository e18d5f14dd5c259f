#include "utility/log_priority.h"

#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "utility/file.h"

namespace orvik {
namespace {

static_assert(static_cast<int>(LogPriority::kEmergency) == LOG_EMERG &&
              static_cast<int>(LogPriority::kCritical) == LOG_CRIT &&
              static_cast<int>(LogPriority::kError) == LOG_ERR &&
              static_cast<int>(LogPriority::kWarning) == LOG_WARNING &&
              static_cast<int>(LogPriority::kNotice) == LOG_NOTICE &&
              static_cast<int>(LogPriority::kInfo) == LOG_INFO &&
              static_cast<int>(LogPriority::kDebug) == LOG_DEBUG);

// What a pipe or a stream socket takes in one piece.
constexpr size_t kMaxPiece = 4096;
constexpr size_t kMaxPrefix = 3;

// "device:inode", both in decimal.
std::optional<JournalStream::Identity> ParseJournalStream(const char* text) {
  if (!text) return std::nullopt;
  const std::string_view value(text);
  JournalStream::Identity identity;
  const auto [colon, device_error] = std::from_chars(value.begin(), value.end(), identity.device);
  if (device_error != std::errc() || colon == value.end() || *colon != ':') return std::nullopt;
  const auto [end, inode_error] = std::from_chars(colon + 1, value.end(), identity.inode);
  if (inode_error != std::errc() || end != value.end()) return std::nullopt;
  return identity;
}

// "<N>", which the journal takes off again.
std::array<char, kMaxPrefix> PrefixOf(LogPriority priority) {
  return {'<', static_cast<char>('0' + static_cast<int>(priority)), '>'};
}

// Collects prefixed lines and writes them out whenever another piece would not fit.
class PrefixedText {
 public:
  PrefixedText(int fd, LogPriority priority) : fd_(fd), prefix_(PrefixOf(priority)) {}
  ~PrefixedText() { Flush(); }

  void Prefix() { Append(std::string_view(prefix_.data(), prefix_.size())); }

  void Append(std::string_view text) {
    while (!text.empty()) {
      if (length_ == buffer_.size()) Flush();
      const size_t count = std::min(text.size(), buffer_.size() - length_);
      text.copy(buffer_.data() + length_, count);
      length_ += count;
      text.remove_prefix(count);
    }
  }

  // Writes out first when the piece would have to be split.
  void Reserve(size_t size) {
    if (length_ + size > buffer_.size()) Flush();
  }

 private:
  void Flush() {
    WriteAll(fd_, AsBytes(std::string_view(buffer_.data(), length_)));
    length_ = 0;
  }

  const int fd_;
  const std::array<char, kMaxPrefix> prefix_;
  std::array<char, kMaxPiece> buffer_;
  size_t length_ = 0;
};

}  // namespace

LogPriority PriorityOf(DebugLog::Level level) {
  switch (level) {
    case DebugLog::ALWAYS:
      return LogPriority::kNotice;
    case DebugLog::CRITICAL:
      return LogPriority::kCritical;
    case DebugLog::ERROR:
      return LogPriority::kError;
    case DebugLog::WARNING:
      return LogPriority::kWarning;
    case DebugLog::INFO:
      return LogPriority::kInfo;
    case DebugLog::VERBOSE:
    case DebugLog::NONE:
      break;
  }
  return LogPriority::kDebug;
}

JournalStream JournalStream::FromEnvironment() {
  JournalStream journal;
  journal.identity_ = ParseJournalStream(std::getenv("JOURNAL_STREAM"));
  return journal;
}

bool JournalStream::Is(int fd) const {
  struct stat status;
  return identity_ && fstat(fd, &status) == 0 && status.st_dev == identity_->device &&
         status.st_ino == identity_->inode;
}

bool IsJournalStream(int fd) { return JournalStream::FromEnvironment().Is(fd); }

bool WriteLog(int fd, LogPriority priority, std::string_view text, bool at_line_start) {
  if (text.empty()) return at_line_start;
  const bool ends_line = text.back() == '\n';
  const int saved_errno = errno;
  if (!IsJournalStream(fd)) {
    WriteAll(fd, AsBytes(text));
  } else {
    PrefixedText out(fd, priority);
    while (!text.empty()) {
      const size_t newline = text.find('\n');
      const std::string_view line = text.substr(0, newline == text.npos ? text.size() : newline + 1);
      out.Reserve(kMaxPrefix + line.size());
      if (at_line_start) out.Prefix();
      out.Append(line);
      at_line_start = true;
      text.remove_prefix(line.size());
    }
  }
  errno = saved_errno;
  return ends_line;
}

void BeginLogLine(int fd, LogPriority priority, const JournalStream& journal) {
  if (!journal.Is(fd)) return;
  const int saved_errno = errno;
  const auto prefix = PrefixOf(priority);
  WriteAll(fd, AsBytes(std::string_view(prefix.data(), prefix.size())));
  errno = saved_errno;
}

void PrintLog(std::FILE* stream, LogPriority priority, const char* format, ...) {
  const int saved_errno = errno;
  std::array<char, kMaxPiece> text;
  va_list arguments;
  va_start(arguments, format);
  va_list again;
  va_copy(again, arguments);
  const int wanted = std::vsnprintf(text.data(), text.size(), format, arguments);
  va_end(arguments);
  // The streams that these lines replaced cut nothing, and a cut line would lose its end.
  std::string longer;
  if (wanted >= static_cast<int>(text.size())) {
    longer.resize(wanted);
    std::vsnprintf(longer.data(), longer.size() + 1, format, again);
  }
  va_end(again);
  std::fflush(stream);
  const std::string_view whole =
      !longer.empty() ? std::string_view(longer) : std::string_view(text.data(), std::max(wanted, 0));
  WriteLog(fileno(stream), priority, whole);
  errno = saved_errno;
}

}  // namespace orvik
