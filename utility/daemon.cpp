#include "utility/daemon.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "utility/crash_handler.h"
#include "utility/thread.h"

namespace orvik {
namespace {

template <typename Value>
struct Choice {
  std::string_view word;
  Value value;
};

constexpr Choice<GBusType> kBusTypes[] = {{"session", G_BUS_TYPE_SESSION}, {"system", G_BUS_TYPE_SYSTEM}};
constexpr Choice<DebugLog::Level> kLogLevels[] = {{"critical", DebugLog::CRITICAL},
                                                  {"error", DebugLog::ERROR},
                                                  {"warning", DebugLog::WARNING},
                                                  {"info", DebugLog::INFO},
                                                  {"verbose", DebugLog::VERBOSE}};

template <typename Value, size_t N>
auto Choose(const Choice<Value> (&choices)[N], Value& chosen, const char* complaint) {
  return [&choices, &chosen, complaint](const char* word) -> const char* {
    const auto* choice = std::ranges::find(choices, word, &Choice<Value>::word);
    if (choice == std::end(choices)) return complaint;
    chosen = choice->value;
    return nullptr;
  };
}

// Takes one option, with its value, off the front of `arguments`.
bool ParseOption(std::span<char* const>& arguments, std::span<const OptionRule> rules) {
  const auto take = [&] { return std::exchange(arguments, arguments.subspan(1)).front(); };
  const char* name = take();
  const auto rule = std::ranges::find(rules, name, &OptionRule::name);
  if (rule == rules.end()) {
    DebugLog::Output(DebugLog::ERROR, "Unrecognised option: %s\n", name);
    return false;
  }
  const bool takes_value = rule->missing != nullptr;
  const char* complaint =
      takes_value && arguments.empty() ? rule->missing : rule->apply(takes_value ? take() : nullptr);
  if (complaint) DebugLog::Output(DebugLog::ERROR, "%s\n", complaint);
  return complaint == nullptr;
}

}  // namespace

std::vector<OptionRule> CommonOptionRules(DaemonOptions& options) {
  return {
      {"--bus", "Missing bus type", Choose(kBusTypes, options.bus_type, "Invalid bus type")},
      {"--log-level", "Missing log level", Choose(kLogLevels, options.log_level, "Invalid log level")},
      {"--backtrace", nullptr,
       [&options](const char*) {
         options.backtrace = true;
         return nullptr;
       }},
  };
}

bool ParseOptions(std::span<char* const> arguments, std::span<const OptionRule> rules,
                  OnOptionError on_error) {
  bool valid = true;
  while (!arguments.empty() && (valid || on_error == OnOptionError::kContinue)) {
    if (!ParseOption(arguments, rules)) valid = false;
  }
  if (!valid) DebugLog::Output(DebugLog::ERROR, "Invalid options\n");
  return valid;
}

void AnnounceDaemonStart(const char* program, const char* thread_name) {
  DebugLog::debug_level_ = DebugLog::VERBOSE;
  SetThreadName(thread_name);
  DebugLog::Output(DebugLog::ALWAYS, "%s start\n", program);
  const char* library_path = std::getenv("LD_LIBRARY_PATH");
  DebugLog::Output(DebugLog::ALWAYS, "LD_LIBRARY_PATH=%s\n", library_path ? library_path : "");
}

void ApplyDaemonOptions(const DaemonOptions& options) {
  DebugLog::debug_level_ = options.log_level;
  if (!options.backtrace) return;
  DebugLog::Output(DebugLog::WARNING, "Installing backtrace exit handler\n");
  InstallCrashHandler();
}

GPtr<GDBusConnection> ConnectDaemonToBus(GBusType bus_type) {
  GPtr<GError> error;
  auto connection = Adopt(g_bus_get_sync(bus_type, nullptr, Out(error)));
  if (!connection) {
    DebugLog::Output(DebugLog::ERROR, "Failed to get dbus connection: %s\n", error->message);
    return nullptr;
  }
  DebugLog::Output(DebugLog::INFO, "Connect: Got DBusConnection\n");
  g_dbus_connection_set_exit_on_close(connection.get(), FALSE);
  return connection;
}

}  // namespace orvik
