// platform-standin: takes the place of the device's platform, firmware and Bluetooth services.

#include <csignal>
#include <cstdlib>
#include <list>

#include "bus/codegen/bus_names.h"
#include "standins/platform/platform_service.h"
#include "utility/daemon.h"
#include "utility/main_loop.h"

int main() {
  using namespace orvik;
  MainLoop loop;
  loop.QuitOnSignals({SIGINT, SIGTERM});
  const auto connection = ConnectDaemonToBus(G_BUS_TYPE_SYSTEM);
  if (!connection) return EXIT_FAILURE;
  standin::PlatformService service(connection.get());

  int status = EXIT_SUCCESS;
  const auto on_lost = [&](GDBusConnection*, const char* name) {
    DebugLog::Output(DebugLog::ERROR, "Lost the name %s\n", name);
    status = EXIT_FAILURE;
    loop.Quit();
  };
  // The platform's own name comes last, so whoever waits for it finds all three.
  std::list<OwnedBusName> names;
  for (const auto& endpoint :
       {bus_names::kFirmwareInfo, bus_names::kBluetoothService, bus_names::kPlatform}) {
    names.emplace_back(connection.get(), endpoint.name, nullptr, on_lost);
  }
  loop.Run();
  return status;
}
