#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>

namespace airplay {

// What the command line asks for.
struct startup_arguments_t {
  std::optional<std::string> name;
  std::optional<std::string> password;
  std::optional<std::string> interfaceName;
  int32_t delayNs = 0;  // Accepted for the sake of existing start scripts; nothing uses it.
  bool resetHome = false;
  int numberOfZones = 1;
};

// The program ends here, with this status; the help or the complaint has been printed.
struct ExitStatus {
  int value = 0;
};

// `arguments` is all of argv.
std::variant<startup_arguments_t, ExitStatus> ParseStartupArguments(std::span<const char* const> arguments);

}  // namespace airplay
