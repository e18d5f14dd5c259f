// raopd: the AirPlay receiver.

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "airplay/platform/context.h"
#include "airplay/platform/preferences.h"
#include "airplay/platform/raopd_delegates.h"
#include "airplay/platform/startup_arguments.h"
#include "airplay/platform/zone_names.h"
#include "airplay/receiver/server/receiver_platform.h"
#include "utility/allocator.h"
#include "utility/log_priority.h"
#include "utility/scope_exit.h"
#include "utility/settings.h"
#include "utility/utf8.h"

namespace airplay {
namespace {

std::atomic<bool> gKeepRunningMainCFRunLoop = true;

void sigterm_handler(int) { gKeepRunningMainCFRunLoop = false; }

std::string HostName() {
  char name[256] = {};
  gethostname(name, sizeof name - 1);
  return name;
}

// A setting that cannot be saved still holds for this run, so that is no reason not to play. `platformName`
// is the platform's latest name for the device; one that it gives after this reaches the renamer.
void StoreSettings(const startup_arguments_t& arguments, const std::string& platformName,
                   Preferences& preferences) {
  const auto store = [&preferences](const char* key, const std::optional<std::string>& text) {
    if (text) preferences.Set(key, orvik::RepairUtf8(*text));
  };
  store("name", arguments.name);
  store("Password", arguments.password);
  store("interfaceName", arguments.interfaceName);
  ZoneNames(preferences, arguments.numberOfZones)
      .AtStart(HostName(), platformName, arguments.name.has_value());
}

// Each zone takes the device's new name, and is advertised under it once the old one has been withdrawn. A
// name that the platform gave while the zones were being made is taken here, so that they start under it.
void FollowRenames(OVContext& context, Preferences& preferences, AirPlayReceiverPlatform& platform) {
  context.renamer().Set([&preferences, &platform](const std::string& name) {
    const auto zoneCount = static_cast<int>(platform.servers.size());
    for (const int zone : ZoneNames(preferences, zoneCount).Rename(name)) {
      AirPlayReceiverServerControl(*platform.servers[zone], "resetBonjour");
    }
  });
}

std::string ReadProductName() {
  // Any client may read the device's names; this one does not register with the player.
  orvik::BusSession bus;
  if (!bus.Connect("divadarodudu")) AP_LOG(gAppLog, kLogLevelWarning, "Failed to init ovdbus client...\n");
  const auto read = [&bus](orvik::BusSession::TextGetter getter, const char* complaint) {
    const std::optional<std::string> text = bus.ReadText(getter);
    if (!text) AP_LOG(gAppLog, kLogLevelWarning, "%s\n", complaint);
    return text.value_or(kFallbackDeviceName);
  };
  const std::string name = read(ovdbus_get_hostname, "Could not get hostname");
  const std::string model = read(ovdbus_get_product_name, "Could not get modelname");
  AP_LOG(gAppLog, kLogLevelNotice, "name : %s model : %s\n", name, model);
  return model;
}

AirPlayReceiverPlatformConstants DeviceConstants() {
  return {.manufacturer = "Vantrell",
          .model = ReadProductName(),
          .serialNumber = "0000000000",
          .firmwareVersion = "47.0",
          .hardwareVersion = "1.0.0",
          .osVersion = "10.0.1",
          .setupCode = orvik::TextSetting("ORVIK_AIRPLAY_SETUP_CODE", "5172")};
}

bool StartServers(AirPlayReceiverPlatform& platform, const startup_arguments_t& arguments,
                  OVContext& context) {
  for (int zone = 0; zone < arguments.numberOfZones; ++zone) {
    AirPlayReceiverServer& server = *platform.servers[zone];
    if (const OSStatus err = AirPlayReceiverServerControl(server, "startServer")) {
      AP_LOG(gAppLog, kLogLevelError, "### Server %d failed to start: %#m\n", zone, err);
      return false;
    }
    context.server().orvik_set_server(&server);
    orvik::PrintLog(stderr, orvik::LogPriority::kNotice, "Setting up zone server %d of %d\n", zone,
                    arguments.numberOfZones);
    if (arguments.resetHome) AirPlayReceiverPlatformResetHomeAccess(server);
  }
  return true;
}

void StopServers(AirPlayReceiverPlatform& platform, OVContext& context) {
  context.renamer().Set(nullptr);
  context.server().orvik_set_server(nullptr);
  for (size_t zone = 0; zone < platform.servers.size(); ++zone) {
    AirPlayReceiverServerControl(*platform.servers[zone], "stopServer");
    AP_LOG(gAppLog, kLogLevelNotice, "Server %d stopped....\n", zone);
  }
}

int RunReceiver(const startup_arguments_t& arguments, OVContext& context) {
  const std::optional<std::string> path = PreparePreferencesPath();
  if (!path) return EXIT_FAILURE;
  Preferences preferences(*path);
  StoreSettings(arguments, context.orvik_get_hostname(), preferences);

  RaopdDelegates delegates(preferences, context);
  const auto platform =
      AirPlayReceiverPlatformCreate(DeviceConstants(), delegates.ForPlatform(), context.output());
  for (int zone = 0; zone < arguments.numberOfZones; ++zone) {
    const AirPlayReceiverServerExtendedInfo info = {.deviceID = GetPrimaryMACAddress() + zone,
                                                    .audioHint = zone,
                                                    .mediaPort = delegates.TakeAirPlayPort().value_or(0)};
    AirPlayReceiverPlatformCreateServerWithDelegate(*platform, info, delegates.ForServer(zone));
  }

  const orvik::ScopeExit stop([&] { StopServers(*platform, context); });
  FollowRenames(context, preferences, *platform);
  if (!StartServers(*platform, arguments, context)) return EXIT_FAILURE;
  while (gKeepRunningMainCFRunLoop) SerialQueue::RunMain(std::chrono::seconds(1));
  AP_LOG(gAppLog, kLogLevelNotice, "RunLoop stopped....\n");
  return EXIT_SUCCESS;
}

}  // namespace
}  // namespace airplay

int main(int argc, char* argv[]) {
  using namespace airplay;
  orvik::ReturnLargeBlocksToTheSystem();
  std::signal(SIGPIPE, SIG_IGN);
  const std::unique_ptr<OVContext> context = OVContext::orvik_init();
  if (!context) {
    orvik::PrintLog(stderr, orvik::LogPriority::kError, "orvik failed bye !!\n");
    return EXIT_FAILURE;
  }
  std::signal(SIGTERM, sigterm_handler);
  std::signal(SIGINT, sigterm_handler);

  const auto arguments = ParseStartupArguments({argv, static_cast<size_t>(argc)});
  if (const auto* exit = std::get_if<ExitStatus>(&arguments)) return exit->value;
  const int status = RunReceiver(std::get<startup_arguments_t>(arguments), *context);
  orvik::PrintLog(stderr, orvik::LogPriority::kNotice, "orvik_term\n");
  return status;
}
