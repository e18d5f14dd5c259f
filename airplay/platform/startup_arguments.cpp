#include "airplay/platform/startup_arguments.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "utility/log_priority.h"

namespace airplay {
namespace {

constexpr int kMaxZones = 10;

constexpr char kSynopsis[] = "[-n name] [-p password] [-i interface] [-d delay] [-z zones] [-r] [-h]";
constexpr char kHelp[] =
    "\t-n Name - new speaker name [default:hostname or previously saved name]\n"
    "\t-p Password protected airplay support [default: previously saved password]\n"
    "\t-i Interface to register the airplay service on\n"
    "\t-z Number of zones.\n"
    "\t-r Reset HomeKit information.\n"
    "\t-h help\n";

bool ParseDelay(const char* text, int32_t& delayNs) {
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(text, &end, 10);
  if (end == text) {
    orvik::PrintLog(stderr, orvik::LogPriority::kError, "Invalid value:'%s' - No Digits found\n", text);
    return false;
  }
  if (errno != 0 || value < INT32_MIN || value > INT32_MAX) {
    orvik::PrintLog(stderr, orvik::LogPriority::kError, "Invalid value:'%s'\n", text);
    return false;
  }
  delayNs = static_cast<int32_t>(value);
  return true;
}

bool ParseZoneCount(const char* text, int& numberOfZones) {
  const long count = std::strtol(text, nullptr, 10);
  if (count < 1 || count > kMaxZones) {
    orvik::PrintLog(stderr, orvik::LogPriority::kError, "Invalid number of zones - must be between 1-%d\n",
                    kMaxZones);
    return false;
  }
  numberOfZones = static_cast<int>(count);
  return true;
}

}  // namespace

std::variant<startup_arguments_t, ExitStatus> ParseStartupArguments(std::span<const char* const> arguments) {
  startup_arguments_t parsed;
  for (size_t i = 1; i < arguments.size(); ++i) {
    const std::string_view option = arguments[i];
    const bool hasValue = i + 1 < arguments.size();
    if (option == "-n" && hasValue) {
      parsed.name = arguments[++i];
    } else if (option == "-p" && hasValue) {
      parsed.password = arguments[++i];
    } else if (option == "-i" && hasValue) {
      parsed.interfaceName = arguments[++i];
    } else if ((option == "-d" || option == "--delay") && hasValue) {
      if (!ParseDelay(arguments[++i], parsed.delayNs)) return ExitStatus{EXIT_FAILURE};
    } else if ((option == "-z" || option == "--zone") && hasValue) {
      if (!ParseZoneCount(arguments[++i], parsed.numberOfZones)) return ExitStatus{EXIT_FAILURE};
    } else if (option == "-r" || option == "--resetHome") {
      parsed.resetHome = true;
    } else if (option == "-h" || option == "--help") {
      orvik::PrintLog(stdout, orvik::LogPriority::kInfo, "%s:\n%s",
                      std::filesystem::path(arguments[0]).filename().c_str(), kHelp);
      return ExitStatus{EXIT_SUCCESS};
    } else {
      orvik::PrintLog(stderr, orvik::LogPriority::kError,
                      "[%s] Invalid Argument - use -h for more info\n%s\n", arguments[i], kSynopsis);
      return ExitStatus{EXIT_FAILURE};
    }
  }
  return parsed;
}

}  // namespace airplay
