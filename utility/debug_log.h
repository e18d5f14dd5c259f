#pragma once

#include <atomic>

namespace orvik {

// The process-wide leveled log. Each message goes to standard error in one write, so the lines of
// different threads never mix. Callable from any thread; it does not allocate.
class DebugLog {
 public:
  enum Level : int { ALWAYS = 0, CRITICAL = 1, ERROR = 2, WARNING = 3, INFO = 4, VERBOSE = 5, NONE = 6 };

  // Prints one line unless `level` is above debug_level_. A missing final newline is added.
  static void Output(Level level, const char* format, ...) __attribute__((format(printf, 2, 3)));

  static bool Enabled(Level level) {
    return level != NONE && level <= debug_level_.load(std::memory_order_relaxed);
  }

  static std::atomic<Level> debug_level_;
};

}  // namespace orvik
