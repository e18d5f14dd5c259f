/*
 * Turns a status code into a name: the generic codes by their position in a table, the others by
 * asking the namer whose registered range holds them. Registration and lookup share one list
 * behind one mutex. A code that no range covers ends in a critical log line and a failed
 * assertion.
 */
#include "roon/runtime/status.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <mutex>
#include <vector>

#include "utility/expect.h"
#include "utility/log_priority.h"

namespace orvik::roon {
namespace {

// Indexed by the status itself, so the order must follow the RC__STATUS_ constants, from 0 for
// success to 7 for not found.
constexpr std::array kGenericNames = {
    "RC__STATUS_SUCCESS",         "RC__STATUS_UNEXPECTED_ERROR", "RC__STATUS_OUT_OF_MEMORY",
    "RC__STATUS_NOT_IMPLEMENTED", "RC__STATUS_NOT_SUPPORTED",    "RC__STATUS_INVALID_ARGUMENT",
    "RC__STATUS_CANCELED",        "RC__STATUS_NOT_FOUND",
};

struct Range {
  RC__Status lowest;
  RC__Status highest;
  RC__StatusNamer namer;
};

struct Registry {
  std::mutex mutex;
  std::vector<Range> ranges;
};

Registry& registry() {
  static Registry instance;
  return instance;
}

}  // namespace

void RC__status_register(RC__Status lowest, RC__Status highest, RC__StatusNamer namer) {
  const std::lock_guard lock(registry().mutex);
  auto& ranges = registry().ranges;
  if (std::ranges::find(ranges, namer, &Range::namer) == ranges.end())
    ranges.push_back({lowest, highest, namer});
}

const char* RC__status_to_string(RC__Status status) {
  if (status >= 0 && status < std::ssize(kGenericNames)) return kGenericNames[status];
  const std::lock_guard lock(registry().mutex);
  for (const Range& range : registry().ranges) {
    // The namer runs with the mutex held, so it must not register a range or look up a non-generic
    // status itself.
    if (status >= range.lowest && status <= range.highest) return range.namer(status);
  }
  RC__status_unknown(status);
}

void RC__status_unknown(RC__Status status) {
  PrintLog(stderr, LogPriority::kCritical, "RC__status_to_string: unknown status %d\n", status);
  FailAssertion(__FILE__, __LINE__, "known status");
}

}  // namespace orvik::roon
