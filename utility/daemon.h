#pragma once

// What the mains of the player and the action service share.

#include <gio/gio.h>

#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "utility/debug_log.h"
#include "utility/glib_ptr.h"

namespace orvik {

struct DaemonOptions {
  GBusType bus_type = G_BUS_TYPE_SYSTEM;
  DebugLog::Level log_level = DebugLog::WARNING;
  bool backtrace = false;
};

// One long option. `apply` gets the value and returns the complaint about it, or null when it is good.
struct OptionRule {
  std::string_view name;
  const char* missing;  // the complaint when the value is absent; null for an option that takes none
  std::function<const char*(const char* value)> apply;
};

// --bus, --log-level and --backtrace, writing to `options`.
std::vector<OptionRule> CommonOptionRules(DaemonOptions& options);

enum class OnOptionError { kContinue, kStop };

// `arguments` is argv without the program name. Logs each complaint and then "Invalid options".
bool ParseOptions(std::span<char* const> arguments, std::span<const OptionRule> rules,
                  OnOptionError on_error);

// Turns the log up for the start, names the main thread, and logs "<program> start" and the library path.
void AnnounceDaemonStart(const char* program, const char* thread_name);

// Sets the log level, and installs the crash handler if that was asked for.
void ApplyDaemonOptions(const DaemonOptions& options);

// Logs the outcome. The connection does not end the process when it closes.
GPtr<GDBusConnection> ConnectDaemonToBus(GBusType bus_type);

}  // namespace orvik
