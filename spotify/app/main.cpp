#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "spotify/app/connect_daemon.h"

namespace {

volatile std::sig_atomic_t exit_signal = 0;

void sig_handler(int) { exit_signal = 1; }

}  // namespace

int main(int argc, char** argv) {
  using namespace orvik::spotify;

  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  // Before the bus is joined, which can take a while: the password must not show in the process list.
  const auto options = ParseCommandLine(argc, argv);
  std::printf("SpotifyConnect API Version : %d\n", kSpApiVersion);
  if (!options) {
    PrintUsage();
    return EXIT_FAILURE;
  }
  const auto daemon = std::make_unique<ConnectDaemon>();
  std::signal(SIGINT, sig_handler);
  std::signal(SIGTERM, sig_handler);
  return daemon->Run(*options, exit_signal);
}
