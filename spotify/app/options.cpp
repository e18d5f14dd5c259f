#include "spotify/app/options.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace orvik::spotify {
namespace {

LogLevelOption ParseLogLevel(const char* argument) {
  char* end = nullptr;
  const auto level = std::min<unsigned long>(std::strtoul(argument, &end, 0), INT32_MAX);
  return {static_cast<int32_t>(level), *end == ':' ? end + 1 : ""};
}

}  // namespace

std::optional<Options> ParseCommandLine(int argc, char** argv) {
  Options options;
  for (int option; (option = getopt(argc, argv, "c:X:u:p:n:d:w:zt:l:L:msh")) != -1;) {
    switch (option) {
      case 'c':
        options.client_id = optarg;
        break;
      case 'X':
        options.ca_bundle_path = optarg;
        break;
      case 'u':
        options.user_name = optarg;
        break;
      case 'p':
        options.password = optarg;
        explicit_bzero(optarg, std::strlen(optarg));
        break;
      case 'd':
        options.unique_id = optarg;
        break;
      case 'w':
        options.zeroconf_port = std::atoi(optarg);
        break;
      case 't':
        options.device_type = std::atoi(optarg);
        break;
      case 'l':
        options.log_path = optarg;
        break;
      case 'L':
        options.log_level = ParseLogLevel(optarg);
        break;
      case 'm':
        options.mute = true;
        break;
      case 's':
        options.print_position = true;
        break;
      case 'n':  // The name is the platform's, and discovery is always on.
      case 'z':
        break;
      default:
        return std::nullopt;
    }
  }
  return options;
}

const char* MissingOption(const Options& options) {
  if (!options.has_login() && options.zeroconf_port == 0) return "Must give either login or allow web login";
  return options.client_id ? nullptr : "Must provide a valid client_id";
}

void PrintUsage() {
  std::puts(
      "usage: spotify-connectd [-c <clientid>] [-X <cabundle>] [-u <username> -p <password>] [-w <port>] "
      "[-z] "
      "[-n displayname] [-d uniqueid] [-t type] [-l logfile] [-m]\n"
      "       -c: client ID string\n"
      "       -u: spotify username (if not using zeroconf)\n"
      "       -p: spotify password (if not using zeroconf)\n"
      "       -w: run web server for zeroconf setup on <port>\n"
      "       -z: register spotify connect for zeroconf announcement\n"
      "       -n: spotify connect displayname\n"
      "       -d: spotify connect unique ID (device identifier)\n"
      "       -t: device type (4 = speaker(default), 5 = tv, 6 = avr, 7 = stb, 8 = dongle)\n"
      "       -l: log file (default stdout)\n"
      "       -L: <level>[:<category>] Set client log level\n"
      "       -m: mute mode (do not use/play audio)\n"
      "       -X: path to file containing CA certificate bundle (PEM or DER format)\n"
      "       -s: repeatedly print seek position");
}

}  // namespace orvik::spotify
