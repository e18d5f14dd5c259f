#include "airplay/support/log/log_output.h"

#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "airplay/support/log/log_level.h"
#include "airplay/support/system/paths.h"
#include "airplay/support/text/cursor.h"
#include "utility/log_priority.h"

namespace airplay {
namespace {

// The priority of each level in the system log and the journal. Dumps, stack traces and listings are logged
// at max so that they show whenever they are asked for: debugging output, not emergencies, which the journal
// broadcasts to every terminal. A level reads as the named one nearest to it, as its name shows.
orvik::LogPriority PriorityOf(LogLevel level) {
  // The lowest level of each priority from LOG_EMERG to LOG_INFO.
  constexpr LogLevel kFloors[] = {kLogLevelEmergency, kLogLevelAlert,  kLogLevelCritical, kLogLevelError,
                                  kLogLevelWarning,   kLogLevelNotice, kLogLevelInfo};
  constexpr LogLevel kLowestNamedMax = (kLogLevelTragic + kLogLevelMax) / 2 + 1;
  level &= kLogLevelMask;
  if (level >= kLowestNamedMax) return orvik::LogPriority::kDebug;
  return static_cast<orvik::LogPriority>(
      std::ranges::count_if(kFloors, [&](LogLevel floor) { return level < floor; }));
}

OSStatus TakeParameter(std::string_view& parameters, std::string_view& name, std::string_view& value) {
  value = TakeField(parameters, ';');
  name = TakeUntil(value, "=");
  return TakeChar(value, '=') ? kNoErr : kMalformedErr;
}

// The optional "#count" that ends a value.
OSStatus ParseFileCount(std::string_view text, int& count) {
  if (text.empty()) return kNoErr;
  const auto number = TakeChar(text, '#') ? TakeNumber(text) : std::nullopt;
  if (!number || *number > INT32_MAX || !text.empty()) return kParamErr;
  count = static_cast<int>(*number);
  return kNoErr;
}

// A standard stream, or a file that may roll over into numbered older ones.
class FileOutput : public LogOutput {
 public:
  ~FileOutput() override {
    if (file_ && !path_.empty()) fclose(file_);
  }

  OSStatus Configure(std::string_view parameters) {
    if (parameters.empty() || EqualsIgnoringCase(parameters, "stderr")) file_ = stderr;
    if (EqualsIgnoringCase(parameters, "stdout")) file_ = stdout;
    if (file_) return kNoErr;

    while (!parameters.empty()) {
      std::string_view name, value;
      AP_RETURN_IF_ERROR(TakeParameter(parameters, name, value));
      AP_RETURN_IF_ERROR(SetParameter(name, value));
    }
    return path_.empty() ? kParamErr : Open();
  }

  void Write(LogLevel level, std::string_view text) override {
    if (path_.empty()) {
      // A line may come in several pieces, and the journal reads its priority before the first.
      if (!file_) return;
      fflush(file_);
      lineStart_ = orvik::WriteLog(fileno(file_), PriorityOf(level), text, lineStart_);
      return;
    }
    size_ += text.size();
    if (maxSize_ > 0 && size_ > maxSize_) {
      Roll();
      size_ = text.size();
    }
    if (!file_) return;
    fwrite(text.data(), text.size(), 1, file_);
    fflush(file_);
  }

 private:
  OSStatus SetParameter(std::string_view name, std::string_view value) {
    if (EqualsIgnoringCase(name, "path")) {
      path_ = value;
      return value.empty() ? kPathErr : kNoErr;
    }
    if (EqualsIgnoringCase(name, "backup")) {
      backupPath_ = TakeUntil(value, "#");
      return ParseFileCount(value, backupCount_);
    }
    if (!EqualsIgnoringCase(name, "roll")) return kUnsupportedErr;
    const auto size = TakeNumber(value);
    if (!size) return kParamErr;
    const uint64_t unit = TakeChar(value, 'B')   ? 1
                          : TakeChar(value, 'K') ? 1024
                          : TakeChar(value, 'M') ? 1024 * 1024
                                                 : 1;
    maxSize_ = *size * unit;
    return ParseFileCount(value, maxCount_);
  }

  OSStatus Open() {
    constexpr size_t kMaxDirectoryLength = 4096;
    if (const size_t slash = path_.rfind('/'); slash != path_.npos && slash > 0) {
      if (slash > kMaxDirectoryLength) return kPathErr;
      mkpath(path_.substr(0, slash), 0770, 0770);
    }
    file_ = fopen(path_.c_str(), "ae");
    if (!file_) return kOpenErr;
    fseeko(file_, 0, SEEK_END);
    size_ = std::max<off_t>(ftello(file_), 0);
    return kNoErr;
  }

  void Roll() {
    if (!backupPath_.empty() && backupCount_ > 0) {
      ShiftNumberedFiles(backupPath_, backupCount_);
      std::error_code ignored;
      std::filesystem::copy_file(path_, backupPath_, std::filesystem::copy_options::overwrite_existing,
                                 ignored);
    }
    RollLogFiles(&file_, "\nLOG ENDED, CONTINUES IN NEXT LOG FILE\n", path_, maxCount_);
  }

  FILE* file_ = nullptr;  // Owned unless `path_` is empty.
  bool lineStart_ = true;
  std::string path_;
  uint64_t size_ = 0;
  uint64_t maxSize_ = 0;
  int maxCount_ = 0;
  std::string backupPath_;
  int backupCount_ = 0;
};

// The system log, at one priority for all lines.
class SyslogOutput : public LogOutput {
 public:
  OSStatus Configure(std::string_view parameters) {
    constexpr size_t kMaxLevelText = 31;
    while (!parameters.empty()) {
      std::string_view name, value;
      AP_RETURN_IF_ERROR(TakeParameter(parameters, name, value));
      if (!EqualsIgnoringCase(name, "level")) return kUnsupportedErr;
      if (const LogLevel level = LUStringToLevel(value.substr(0, kMaxLevelText)); level >= 0)
        priority_ = static_cast<int>(PriorityOf(level));
    }
    return kNoErr;
  }

  void Write(LogLevel, std::string_view text) override {
    if (text.ends_with('\n')) text.remove_suffix(1);
    syslog(priority_, "%.*s", static_cast<int>(text.size()), text.data());
  }

 private:
  int priority_ = LOG_NOTICE;
};

// A function of the program's own.
class CallbackOutput : public LogOutput {
 public:
  explicit CallbackOutput(LogOutputCallback callback) : callback_(std::move(callback)) {}
  void Write(LogLevel level, std::string_view text) override {
    if (callback_) callback_(level, text);
  }

 private:
  const LogOutputCallback callback_;
};

bool StandardErrorIsNull() {
  struct stat error {};
  struct stat null {};
  return fstat(STDERR_FILENO, &error) == 0 && stat("/dev/null", &null) == 0 && error.st_dev == null.st_dev &&
         error.st_ino == null.st_ino;
}

template <typename Output>
OSStatus Create(std::string_view parameters, std::shared_ptr<LogOutput>& output) {
  auto created = std::make_shared<Output>();
  AP_RETURN_IF_ERROR(created->Configure(parameters));
  output = std::move(created);
  return kNoErr;
}

}  // namespace

OSStatus CreateLogOutput(std::string_view config, std::shared_ptr<LogOutput>& output) {
  std::string_view type = TakeField(config, ';');
  if (type.empty()) return kTypeErr;
  if (EqualsIgnoringCase(type, "console")) type = StandardErrorIsNull() ? "syslog" : "file";
  if (EqualsIgnoringCase(type, "file")) return Create<FileOutput>(config, output);
  if (EqualsIgnoringCase(type, "syslog")) return Create<SyslogOutput>(config, output);
  return kParamErr;
}

std::shared_ptr<LogOutput> CreateCallbackLogOutput(LogOutputCallback callback) {
  return std::make_shared<CallbackOutput>(std::move(callback));
}

}  // namespace airplay
