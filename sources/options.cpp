/*
 * Reads a command line two arguments at a time and hands each value to the rule of that name. A
 * rule returns null when it accepts the value, or else the complaint to print. The first complaint
 * ends the reading, but the pairs before it have already taken effect.
 */
#include "sources/options.h"

#include <algorithm>
#include <cstdlib>

#include "utility/log_priority.h"

namespace orvik {

OptionRule BusOption(OVDBusBusType& bus_type) {
  // The rule keeps a reference to bus_type, which must outlive it and is written only for a valid
  // value.
  return {"--bus", "Missing bus type", [&bus_type](std::string_view value) -> const char* {
            if (value != "session" && value != "system") return "Invalid bus type";
            bus_type = value == "session" ? OVDBUS_BUS_TYPE_SESSION : OVDBUS_BUS_TYPE_SYSTEM;
            return nullptr;
          }};
}

std::optional<int> ReadOptionPairs(std::span<char* const> arguments, const std::vector<OptionRule>& rules,
                                   const char* usage, std::FILE* output) {
  for (size_t i = 0; i < arguments.size(); i += 2) {
    const std::string_view name = arguments[i];
    // Help is recognised only where a name is due: in "--bus --help" it is the value, and is
    // refused as a bus type.
    if (name == "--help") {
      std::fputs(usage, output);
      return EXIT_SUCCESS;
    }
    const auto rule = std::ranges::find(rules, name, &OptionRule::name);
    if (rule == rules.end()) {
      PrintLog(output, LogPriority::kError, "Unrecognised option: %s\n", arguments[i]);
      return EXIT_FAILURE;
    }
    // With "--bus" as the sole argument, i + 1 is 1 and so is the size, so the rule's missing text
    // becomes the complaint.
    if (const char* complaint = i + 1 < arguments.size() ? rule->apply(arguments[i + 1]) : rule->missing) {
      PrintLog(output, LogPriority::kError, "%s\n", complaint);
      return EXIT_FAILURE;
    }
  }
  return std::nullopt;
}

}  // namespace orvik
