#pragma once

// The command line of spotify-connectd.

#include <cstdint>
#include <optional>
#include <string>

namespace orvik::spotify {

// The argument of -L: a level, for one category or, when that is empty, for all.
struct LogLevelOption {
  int32_t level = 0;
  std::string category;
};

// What was not given is none, or its default.
struct Options {
  std::optional<std::string> client_id;
  std::optional<std::string> ca_bundle_path;
  std::optional<std::string> user_name;
  std::optional<std::string> password;
  std::optional<std::string> unique_id;
  std::optional<int32_t> device_type;
  uint32_t zeroconf_port = 8000;
  std::optional<std::string> log_path;
  std::optional<LogLevelOption> log_level;
  bool mute = false;
  bool print_position = false;

  bool has_login() const { return user_name && password; }
};

// None for -h or an unknown option. Blanks the password in `argv`, where every user could read it.
std::optional<Options> ParseCommandLine(int argc, char** argv);
// What is missing for the daemon to be of any use; null when nothing is.
const char* MissingOption(const Options& options);
void PrintUsage();

}  // namespace orvik::spotify
