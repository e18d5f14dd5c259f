#include "utility/expect.h"

#include <cstdlib>

#include "utility/debug_log.h"

namespace orvik {

void LogFailedExpectation(const char* file, int line, const char* text) {
  DebugLog::Output(DebugLog::ERROR, "ExpectTrue:%s:%d: %s\n", file, line, text);
}

void FailAssertion(const char* file, int line, const char* text) {
  DebugLog::Output(DebugLog::CRITICAL, "Assert: %s:%d: %s\n", file, line, text);
  std::abort();
}

}  // namespace orvik
