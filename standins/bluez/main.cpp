// bluez-standin: takes BlueZ's place on the bus of a board without a radio, with one scripted phone.

#include <csignal>
#include <cstdlib>

#include "standins/bluez/bluez_service.h"
#include "utility/daemon.h"
#include "utility/debug_log.h"
#include "utility/gdbus.h"
#include "utility/main_loop.h"

int main() {
  using namespace orvik;
  MainLoop loop;
  loop.QuitOnSignals({SIGINT, SIGTERM});
  const auto connection = ConnectDaemonToBus(G_BUS_TYPE_SYSTEM);
  if (!connection) return EXIT_FAILURE;
  standin::BluezService service(connection.get());

  int status = EXIT_SUCCESS;
  OwnedBusName name(connection.get(), "org.bluez", nullptr, [&](GDBusConnection*, const char* lost) {
    DebugLog::Output(DebugLog::ERROR, "Lost the name %s\n", lost);
    status = EXIT_FAILURE;
    loop.Quit();
  });
  loop.Run();
  return status;
}
