#include "roon/runtime/runtime_log.h"

#include <array>
#include <cstdio>
#include <mutex>

#include "roon/runtime/clock.h"

namespace orvik::roon {
namespace {

constexpr size_t kLineSize = 4096;

struct RuntimeLog {
  const int64_t start_us = RC__now_us();
  std::mutex mutex;
  RC__CallbackList<const RC__LogEntry&> callbacks;
  uint32_t last_sequence = 0;
};

RuntimeLog& runtime_log() {
  static RuntimeLog instance;
  return instance;
}

}  // namespace

RC__CallbackId RC__log_add_callback(RC__LogCallback callback) {
  const std::lock_guard lock(runtime_log().mutex);
  return runtime_log().callbacks.add(std::move(callback));
}

void RC__log_remove_callback(RC__CallbackId id) {
  const std::lock_guard lock(runtime_log().mutex);
  runtime_log().callbacks.remove(id);
}

void RC__log_writef(RC__LogLevel level, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  RC__log_writev(level, format, arguments);
  va_end(arguments);
}

void RC__log_writev(RC__LogLevel level, const char* format, va_list arguments) {
  RuntimeLog& log = runtime_log();
  const int64_t time_us = RC__now_us() - log.start_us;
  std::array<char, kLineSize> text{};
  std::vsnprintf(text.data(), text.size(), format, arguments);
  const std::lock_guard lock(log.mutex);
  log.callbacks.invoke({static_cast<int32_t>(++log.last_sequence), level, time_us, text.data()});
}

}  // namespace orvik::roon
