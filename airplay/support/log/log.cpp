#include "airplay/support/log/log.h"

#include <fcntl.h>

#include <mutex>
#include <utility>

#include "airplay/support/log/debug_services.h"
#include "airplay/support/log/log_level.h"
#include "airplay/support/log/log_registry.h"
#include "airplay/support/store/preferences.h"
#include "airplay/support/text/cursor.h"
#include "utility/file.h"
#include "utility/unique_fd.h"

namespace airplay {
namespace {

constexpr std::string_view kPreferenceKey = "logconfig";

constinit LogCategory gLogCategory_LogUtils{"LogUtils", "LogUtils", kLogLevelAll, kLogFlags_PrintTime};

// Everything that the logging mutex guards. Nothing called with it held may log.
struct LogState {
  std::mutex mutex;
  LogRegistry registry;
  std::string appID{kCFPreferencesCurrentApplication};
  std::optional<std::string> lastControl;  // As last read from or written to the preferences.
  bool initialized = false;
};

LogState& State() {
  // Never destroyed: threads may still log while the process exits.
  static LogState& state = *new LogState;
  return state;
}

OSStatus ApplyActions(std::string_view actions) {
  if (!actions.empty()) return State().registry.Control(actions);
  State().registry.ClearActions();
  return kNoErr;
}

void ReadPreferences(bool force) {
  LogState& state = State();
  CFPreferencesAppSynchronize_compat(state.appID);
  const auto value = CFPreferencesCopyAppValue_compat(kPreferenceKey, state.appID);
  const auto* control = ValueView(value).As<std::string>();
  if (!control || (!force && state.lastControl == *control)) return;
  std::string_view actions = *control;
  TakeChar(actions, '?');
  TakeChar(actions, '+');
  ApplyActions(actions);
  state.lastControl = *control;
}

void WritePreferences(const std::optional<std::string>& control) {
  CFPreferencesSetAppValue_compat(kPreferenceKey, control, State().appID);
  CFPreferencesAppSynchronize_compat(State().appID);
  State().lastControl = control;
}

// Takes the logging mutex, and reads the preferences on first use.
std::unique_lock<std::mutex> Lock() {
  std::unique_lock lock(State().mutex);
  if (!std::exchange(State().initialized, true)) ReadPreferences(false);
  return lock;
}

bool PassesRateLimit(LogCategory& category) {
  if (category.rateMaxCount == 0) return true;
  const uint64_t now = UpTicks();
  if (category.rateEnd == 0) category.rateEnd = now + category.rateInterval;
  if (now >= category.rateEnd) category.rateEnd = category.rateCounter = 0;
  if (category.rateCounter >= category.rateMaxCount) return false;
  ++category.rateCounter;
  return true;
}

std::string MakeHeader(const LogCategory& category, std::string_view function, LogLevel level) {
  const LogFlags flags = category.flags | ((level & kLogLevelFlagFunction) ? kLogFlags_PrintFunction : 0);
  const std::string time = (flags & kLogFlags_PrintTime) ? StringF("%N ") : "";
  if ((flags & ~kLogFlags_PrintTime) == 0) return time;

  std::string items;
  const auto add = [&](const char* separator, std::string_view item) {
    items.append(items.empty() ? "" : separator).append(item);
  };
  if (flags & kLogFlags_PrintPID) add(":", std::to_string(getpid()));
  if (flags & (kLogFlags_PrintCategory | kLogFlags_PrintPrefix))
    add(",", (flags & kLogFlags_PrintCategory) ? category.name : category.prefix);
  if (flags & kLogFlags_PrintFunction) add(",", function);
  if (flags & kLogFlags_PrintLevel) add("@", _LULevelToString(level & kLogLevelMask));
  return time + "[" + items + "] ";
}

// Collects the pieces of one line, so that a short line reaches its outputs in one write.
class LineWriter {
 public:
  LineWriter(const LogCategory& category, LogLevel level) : category_(category), level_(level) {}
  ~LineWriter() { Flush(); }

  int Add(std::string_view piece) {
    if (piece.size() > buffer_.size() - used_) Flush();
    if (piece.size() > buffer_.size()) {
      Write(piece);
    } else {
      used_ += piece.copy(buffer_.data() + used_, piece.size());
    }
    return 0;
  }

 private:
  void Flush() { Write({buffer_.data(), std::exchange(used_, 0)}); }

  void Write(std::string_view text) const {
    if (text.empty() || (level_ & kLogLevelFlagNoOutput)) return;
    for (LogOutput* output : {category_.output1, category_.output2}) {
      if (output) output->Write(level_, text);
    }
    if (level_ & kLogLevelFlagForceConsole) {
      const orvik::UniqueFd console(open("/dev/console", O_WRONLY | O_NOCTTY | O_CLOEXEC));
      if (console) orvik::WriteAll(console.get(), AsBytes(text));
      usleep(200);  // A serial console drops what comes too fast.
    }
  }

  const LogCategory& category_;
  const LogLevel level_;
  std::array<char, 256> buffer_;
  size_t used_ = 0;
};

int WriteLine(LogCategory& category, std::string_view function, LogLevel level, std::string_view format,
              FormatArgs args) {
  const auto lock = Lock();
  if (category.level == kLogLevelUninitialized) State().registry.Add(category);
  std::string header;
  if (!(level & kLogLevelFlagContinuation)) {
    if (!(level & kLogLevelFlagDontRateLimit) && !PassesRateLimit(category)) return 0;
    header = MakeHeader(category, function, level);
  }
  LineWriter line(category, level);
  const PrintFContext context{[&](std::string_view piece) { return line.Add(piece); }, /*maskSecrets=*/true};
  return PrintFCore(context, "%s%V", header, format, args);
}

}  // namespace

bool _LogCategory_Initialize(LogCategory& category, LogLevel level) {
  const auto lock = Lock();
  if (category.level == kLogLevelUninitialized) State().registry.Add(category);
  return (level & kLogLevelMask) >= category.level;
}

void LogCategory_Remove(LogCategory& category) {
  const std::lock_guard lock(State().mutex);
  State().registry.Remove(category);
}

int LogPrintV(LogCategory& category, std::string_view function, LogLevel level, std::string_view format,
              FormatArgs args) {
  const int length = WriteLine(category, function, level, format, args);
  if (level & kLogLevelFlagStackTrace) DebugStackTrace(kLogLevelMax);
  return length;
}

OSStatus LogControl(std::string_view control) {
  const auto lock = Lock();
  const bool reread = TakeChar(control, '?');
  const bool persist = TakeChar(control, '+');
  if (reread && persist) {
    WritePreferences(std::nullopt);
    return kNoErr;
  }
  AP_RETURN_IF_ERROR(ApplyActions(control));
  if (reread) ReadPreferences(true);
  if (persist)
    WritePreferences(control.empty() ? std::nullopt : std::optional(State().registry.ActionsAsText()));
  return kNoErr;
}

OSStatus LogControlCF(const Value& control) {
  const auto* text = control.As<std::string>();
  if (!text) return kUnknownErr;
  return text->empty() ? kNoErr : LogControl(*text);
}

OSStatus LogSetOutputCallback(std::string_view pattern, int outputNumber, LogOutputCallback callback) {
  const auto lock = Lock();
  return State().registry.SetCallback(pattern.empty() ? ".*" : pattern,
                                      StringF("output%?d", outputNumber > 1, outputNumber),
                                      std::move(callback));
}

void LogSetAppID(std::string_view appID) {
  const std::lock_guard lock(State().mutex);
  State().appID = appID.empty() ? kCFPreferencesCurrentApplication : appID;
}

OSStatus LogUtils_EnsureInitialized() {
  const auto lock = Lock();
  return kNoErr;
}

void LogUtils_Finalize() {
  LogState& state = State();
  const std::lock_guard lock(state.mutex);
  state.registry.Clear();
  state.appID = kCFPreferencesCurrentApplication;
  state.lastControl.reset();
  state.initialized = false;
}

OSStatus LogShow(std::string* text) {
  auto lock = Lock();
  std::string listing = State().registry.Describe();
  lock.unlock();
  if (text) {
    *text = std::move(listing);
  } else {
    AP_LOG(gLogCategory_LogUtils, kLogLevelMax, "%s", listing);
  }
  return kNoErr;
}

}  // namespace airplay
