#include "roon/raat/log.h"

#include <array>
#include <cstdio>
#include <mutex>

#include "roon/raat/log_ring.h"
#include "roon/raat/status.h"
#include "roon/runtime/clock.h"
#include "utility/expect.h"

namespace orvik::roon {

struct RAAT__Log {
  explicit RAAT__Log(RC__Block block) : storage(std::move(block)), ring(storage.bytes()) {}

  const int64_t created_us = RC__now_us();
  const RC__Block storage;

  std::mutex mutex;  // guards the rest
  RAAT__LogRing ring;
  int32_t next_sequence = 0;
  RC__CallbackList<const RC__LogEntry&> callbacks;
};

namespace {

constexpr size_t kLineSize = 2048;

void write_line(RAAT__Log& log, RC__LogLevel level, const char* format, va_list arguments) {
  const int64_t time_us = RC__now_us() - log.created_us;
  std::array<char, kLineSize> text{};
  std::vsnprintf(text.data(), text.size(), format, arguments);

  const std::lock_guard lock(log.mutex);
  const RC__LogEntry entry{log.next_sequence, level, time_us, text.data()};
  log.next_sequence = log.next_sequence == INT32_MAX ? 0 : log.next_sequence + 1;
  log.ring.append(entry);
  log.callbacks.invoke(entry);
}

}  // namespace

RC__Status RAAT__log_new(const RC__Allocator& allocator, size_t size, RAAT__LogPtr& out) {
  RAAT__static_init();
  OVK_ASSERT(size >= RAAT__LOG_MINIMUM_SIZE);
  RC__Block storage = RC__allocator_alloc(allocator, size);
  if (!storage) return RC__STATUS_OUT_OF_MEMORY;
  return RC__object_new<RAAT__Log>(out, std::move(storage));
}

void RAAT__log_delete(RAAT__Log* log) { RC__object_delete(log); }

void RAAT__log_writef(RAAT__Log* log, RC__LogLevel level, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  if (log) {
    write_line(*log, level, format, arguments);
  } else {
    RC__log_writev(level, format, arguments);
  }
  va_end(arguments);
}

RC__CallbackId RAAT__log_add_callback(RAAT__Log& log, RC__LogCallback callback) {
  const std::lock_guard lock(log.mutex);
  return log.callbacks.add(std::move(callback));
}

void RAAT__log_remove_callback(RAAT__Log& log, RC__CallbackId id) {
  const std::lock_guard lock(log.mutex);
  log.callbacks.remove(id);
}

void RAAT__log_iterate(RAAT__Log& log, int32_t minimum_sequence, const RC__LogCallback& visit) {
  const std::lock_guard lock(log.mutex);
  log.ring.iterate(minimum_sequence, visit);
}

void RAAT__log_clear(RAAT__Log& log) {
  const std::lock_guard lock(log.mutex);
  log.ring.clear();
  log.callbacks.clear();
}

const char* RAAT__LogLevelString(RC__LogLevel level) {
  static constexpr std::array kNames = {"CRITICAL", "ERROR", "WARNING", "INFO", "TRACE", "DEBUG"};
  return kNames.at(static_cast<size_t>(level));
}

}  // namespace orvik::roon
