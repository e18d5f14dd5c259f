// ovkplayerd: the player service, which owns the audio output.

#include <csignal>
#include <cstdlib>

#include "player/dbus/player_server.h"
#include "utility/allocator.h"
#include "utility/daemon.h"

namespace orvik {
namespace {

struct Options : DaemonOptions {
  std::string plugin_mute_name;
  int64_t latency_time_us = 10'000;
};

std::optional<Options> ParsePlayerOptions(std::span<char* const> arguments) {
  Options options;
  auto rules = CommonOptionRules(options);
  rules.push_back({"--plugin-mute-name", "Missing plugin mute name", [&](const char* name) {
                     options.plugin_mute_name = name;
                     return nullptr;
                   }});
  rules.push_back({"--latency-time-us", "Missing latency time", [&](const char* number) {
                     options.latency_time_us = std::strtoll(number, nullptr, 10);
                     return nullptr;
                   }});
  if (!ParseOptions(arguments, rules, OnOptionError::kContinue)) return std::nullopt;
  return options;
}

bool Serve(const Options& options, MainLoop& loop) {
  const auto connection = ConnectDaemonToBus(options.bus_type);
  if (!connection) return false;
  PlayerServer server(connection.get(), loop, options.plugin_mute_name, options.latency_time_us);
  loop.Run();
  return true;
}

int playermain(std::span<char* const> arguments) {
  AnnounceDaemonStart("ovkplayerd", "ply-main");
  ReturnLargeBlocksToTheSystem();
  MainLoop loop;
  loop.QuitOnSignals({SIGINT, SIGTERM});
  const auto options = ParsePlayerOptions(arguments);
  if (!options) return EXIT_FAILURE;
  ApplyDaemonOptions(*options);

  OVKPlayer::InitClass();
  const bool served = Serve(*options, loop);
  OVKPlayer::TermClass();
  DebugLog::Output(DebugLog::ALWAYS, "ovkplayerd stop\n");
  return served ? EXIT_SUCCESS : EXIT_FAILURE;
}

}  // namespace
}  // namespace orvik

int main(int argc, char** argv) { return orvik::playermain({argv + 1, argv + argc}); }
