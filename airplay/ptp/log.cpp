#include "airplay/ptp/log.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "airplay/ptp/history.h"
#include "airplay/support/log/log.h"

namespace airplay::ptp {
namespace {

struct LevelName {
  const char* tag;
  LogLevel receiverLevel;
};
constexpr LevelName kLevels[] = {{"CRIT ", kLogLevelCritical}, {"ERROR", kLogLevelError},
                                 {"EXCPT", kLogLevelAssert},   {"WARN ", kLogLevelWarning},
                                 {"INFO ", kLogLevelNotice},   {"STAT ", kLogLevelInfo},
                                 {"DBG  ", kLogLevelTrace},    {"VRBS ", kLogLevelVerbose}};

constinit LogCategory gPtpLog{"Ptp", "Ptp", kLogLevelVerbose};
std::atomic<PTP_LOG_LEVEL> gConfiguredLevel = PTP_LOG_LVL_DEBUG;

struct LogEntry {
  PTP_LOG_LEVEL level;
  std::array<char, 1024> text;
};

class LogQueue {
 public:
  // Never destroyed: the stack's threads may still log while the process exits.
  static LogQueue& Instance() {
    static LogQueue& queue = *new LogQueue;
    return queue;
  }

  void Start() {
    const std::lock_guard lock(mutex_);
    if (!thread_.joinable())
      thread_ = std::jthread([this](const std::stop_token& stop) { WriteUntil(stop); });
  }

  void Stop() {
    std::unique_lock lock(mutex_);
    const std::jthread ending = std::move(thread_);
    lock.unlock();
  }

  void Add(const LogEntry& entry) {
    const std::lock_guard lock(mutex_);
    entries_.Add(entry);
    added_.notify_one();
  }

 private:
  void WriteUntil(const std::stop_token& stop) {
    std::unique_lock lock(mutex_);
    while (added_.wait(lock, stop, [this] { return !entries_.empty(); })) {
      const LogEntry entry = entries_.oldest();
      entries_.DropOldest();
      lock.unlock();
      AP_LOG(gPtpLog, kLevels[entry.level].receiverLevel, "%s: %s\n", kLevels[entry.level].tag,
             entry.text.data());
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable_any added_;
  History<LogEntry, 128> entries_;
  std::jthread thread_;
};

}  // namespace

void ptpLogInit() { LogQueue::Instance().Start(); }

void ptpLogDeinit() { LogQueue::Instance().Stop(); }

void ptpLogConfigure(PTP_LOG_LEVEL level) { gConfiguredLevel = level; }

bool ptpLogEnabled(PTP_LOG_LEVEL level) { return level <= gConfiguredLevel.load(std::memory_order_relaxed); }

void ptpLog(PTP_LOG_LEVEL level, std::string_view format, FormatArgs args) {
  if (!ptpLogEnabled(level)) return;
  LogEntry entry{level, {}};
  VSNPrintF(entry.text, format, args);
  ptpLogInit();
  LogQueue::Instance().Add(entry);
}

}  // namespace airplay::ptp
