// roon-readyd: a RAAT device on the network, and the component "raat" on the bus.

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "roon/platform/bridge/bridge.h"
#include "roon/platform/plugins/plugins.h"
#include "utility/log_priority.h"
#include "utility/text.h"

namespace orvik::roon {
namespace {

void print_failure(RC__Status status, const char* text) {
  PrintLog(stdout, LogPriority::kError, "%s: %s\n", text, RC__status_to_string(status));
}

// The device and its plug-ins are left as they are: they cannot outlive the bridge, whose thread may be in
// them.
[[noreturn]] void stop_bridge_and_exit(int exit_status) {
  orvik_term();
  std::exit(exit_status);
}

[[noreturn]] void rcfail(RC__Status status, const char* text) {
  print_failure(status, text);
  stop_bridge_and_exit(EXIT_FAILURE);
}

void require(RC__Status status, const char* failure_text) {
  if (status != RC__STATUS_SUCCESS) rcfail(status, failure_text);
}

LogPriority priority_of(RC__LogLevel level) {
  switch (level) {
    case RC__LogLevel::kCritical:
      return LogPriority::kCritical;
    case RC__LogLevel::kError:
      return LogPriority::kError;
    case RC__LogLevel::kWarning:
      return LogPriority::kWarning;
    case RC__LogLevel::kInfo:
      return LogPriority::kInfo;
    case RC__LogLevel::kTrace:
    case RC__LogLevel::kDebug:
      break;
  }
  return LogPriority::kDebug;
}

void log_to_output(const RC__LogEntry& entry) {
  if (entry.level > RC__LogLevel::kInfo) return;
  PrintLog(stdout, priority_of(entry.level), "[%07d] [t%d] %4.3f %s %.*s\n", entry.sequence, gettid(),
           static_cast<double>(entry.time_us) / 1e6, RAAT__LogLevelString(entry.level),
           static_cast<int>(entry.text.size()), entry.text.data());
}

void client_types_cb(const std::vector<std::string>& types) {
  for (size_t i = 0; i < types.size(); ++i) std::printf("Client: %zu Type: %s\n", i, types[i].c_str());
  std::fflush(stdout);
}

template <typename Plugin>
std::unique_ptr<Plugin> install(RAAT__Device& device,
                                RC__Status (*make)(RAAT__Device&, json_t*, std::unique_ptr<Plugin>&),
                                void (*set)(RAAT__Device&, Plugin*), const char* failure_text) {
  std::unique_ptr<Plugin> plugin;
  require(make(device, RC__Json(json_object()).get(), plugin), failure_text);
  set(device, plugin.get());
  return plugin;
}

void publish_identity(RAAT__Info& info) {
  require(RAAT__info_set(info, "unique_id", orvik_unique_id()), "failed to set uniqueid");
  require(RAAT__info_set(info, "vendor", "Vantrell"), "failed to set vendor");
  require(RAAT__info_set(info, "model", orvik_product_name()), "failed to set model");
  if (const std::string host_name = orvik_host_name(); host_name != orvik_default_host_name()) {
    require(RAAT__info_set(info, "auto_name", host_name), "failed to set auto name");
  }
  // Controllers put the device's address in.
  require(RAAT__info_set(info, "config_url", "http://__SELF__/"), "failed to set config url");
  require(RAAT__info_set(info, "serial", orvik_serial_number()), "failed to set serial");
  const std::string version =
      StringPrintf("Rev %s, Firmware %s", orvik_hardware_revision().c_str(), orvik_version().c_str());
  require(RAAT__info_set(info, "version", version.substr(0, RAAT__INFO_MAX_VALUE_LENGTH)),
          "failed to set version");
}

int run(std::span<const char* const> arguments) {
  std::signal(SIGPIPE, SIG_IGN);
  if (!orvik_init(arguments)) {
    print_failure(RC__STATUS_UNEXPECTED_ERROR, "failure initializing orvik");
    return EXIT_FAILURE;
  }

  RAAT__LogPtr log;
  require(RAAT__log_new(RC__malloc_allocator, RAAT__LOG_MINIMUM_SIZE, log), "failure initializing log");
  RAAT__log_add_callback(*log, log_to_output);
  RAAT__DevicePtr device;
  require(RAAT__device_new(*log, device), "failure initializing device");

  const auto output = install(*device, RAAT__orvik_output_plugin_new, RAAT__device_set_output_plugin,
                              "failed to initialize orvik output");
  const auto volume = install(*device, RAAT__orvik_volume_plugin_new, RAAT__device_set_volume_plugin,
                              "failed to initialize orvik volume");
  const auto source_selection =
      install(*device, RAAT__orvik_source_selection_plugin_new, RAAT__device_set_source_selection_plugin,
              "failed to initialize orvik source selection");
  const auto transport = install(*device, RAAT__orvik_transport_plugin_new, RAAT__device_set_transport_plugin,
                                 "failed to initialize orvik transport");
  publish_identity(RAAT__device_get_info(*device));
  RAAT__device_set_client_types_callback(*device, client_types_cb);

  require(RAAT__device_run(*device), "failure running");
  stop_bridge_and_exit(EXIT_SUCCESS);
}

}  // namespace
}  // namespace orvik::roon

int main(int argc, char** argv) { return orvik::roon::run({argv + 1, argv + argc}); }
