#include "roon/platform/bridge/options.h"

#include <string_view>

#include "utility/text.h"

namespace orvik::roon {
namespace {

constexpr uint32_t kShortestLatencyMs = 50;

std::nullopt_t refuse(const char* complaint) {
  ovdbus_log(OVDBUS_ERROR, "%s\n", complaint);
  return std::nullopt;
}

}  // namespace

std::optional<BridgeOptions> parse_options(std::span<const char* const> arguments) {
  BridgeOptions options;
  for (size_t i = 0; i < arguments.size(); i += 2) {
    const std::string_view option = arguments[i];
    const bool has_value = i + 1 < arguments.size();
    const std::string_view value = has_value ? arguments[i + 1] : "";
    if (option == "--bus") {
      if (!has_value) return refuse("Missing bus type");
      if (value != "session" && value != "system") return refuse("Invalid bus type");
      options.bus_type = value == "session" ? OVDBUS_BUS_TYPE_SESSION : OVDBUS_BUS_TYPE_SYSTEM;
    } else if (option == "--latency-ms") {
      if (!has_value) return refuse("Missing latency");
      options.latency_ms = ParseInteger<uint32_t>(value).value_or(0);
      if (options.latency_ms < kShortestLatencyMs) return refuse("Invalid latency");
    } else {
      ovdbus_log(OVDBUS_ERROR, "Unrecognised option: %s\n", arguments[i]);
      return std::nullopt;
    }
  }
  return options;
}

}  // namespace orvik::roon
