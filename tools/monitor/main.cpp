// playwatch: shows what happens on the component bus.

#include <csignal>
#include <cstdlib>
#include <optional>
#include <span>
#include <string_view>

#include "tools/monitor/play_watch.h"
#include "utility/main_loop.h"

namespace orvik {
namespace {

struct Options {
  OVDBusBusType bus_type = OVDBUS_BUS_TYPE_SYSTEM;
  bool verify_settings = false;
};

// Logs the first error, and stops at it.
std::optional<Options> ParseOptions(std::span<char* const> arguments) {
  Options options;
  for (auto it = arguments.begin(); it != arguments.end(); ++it) {
    if (const std::string_view option = *it; option == "--verify-setting-changed") {
      options.verify_settings = true;
    } else if (option != "--bus") {
      ovdbus_log(OVDBUS_ERROR, "Unrecognised option: %s\n", *it);
      return std::nullopt;
    } else if (++it == arguments.end()) {
      ovdbus_log(OVDBUS_ERROR, "Missing bus type\n");
      return std::nullopt;
    } else if (const std::string_view bus = *it; bus == "session" || bus == "system") {
      options.bus_type = bus == "session" ? OVDBUS_BUS_TYPE_SESSION : OVDBUS_BUS_TYPE_SYSTEM;
    } else {
      ovdbus_log(OVDBUS_ERROR, "Invalid bus type\n");
      return std::nullopt;
    }
  }
  return options;
}

bool Watch(const Options& options, MainLoop& loop) {
  PlayWatch watch(options.verify_settings);
  if (!watch.Start(options.bus_type)) return false;
  loop.Run();
  return true;
}

}  // namespace
}  // namespace orvik

int main(int argc, char** argv) {
  ovdbus_log_level(OVDBUS_INFO);
  ovdbus_log(OVDBUS_ALWAYS, "playwatch start\n");
  orvik::MainLoop loop;
  loop.QuitOnSignals({SIGINT, SIGTERM});

  const auto options = orvik::ParseOptions({argv + 1, argv + argc});
  if (!options) {
    ovdbus_log(OVDBUS_ERROR, "Stopping due to incorrect options\n");
    return EXIT_FAILURE;
  }
  if (!orvik::Watch(*options, loop)) return EXIT_FAILURE;
  ovdbus_log(OVDBUS_ALWAYS, "playwatch stop\n");
  return EXIT_SUCCESS;
}
