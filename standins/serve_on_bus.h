#pragma once

// What a stand-in's main does: it makes its service on the system bus and serves until SIGINT or SIGTERM. Its
// names are taken in the order given, so whoever waits for the last finds them all; losing one ends it with a
// failure.

#include <csignal>
#include <cstdlib>
#include <initializer_list>
#include <list>

#include "utility/daemon.h"
#include "utility/debug_log.h"
#include "utility/gdbus.h"
#include "utility/main_loop.h"

namespace orvik::standin {

template <typename Service>
int ServeOnBus(std::initializer_list<const char*> names) {
  MainLoop loop;
  loop.QuitOnSignals({SIGINT, SIGTERM});
  const auto connection = ConnectDaemonToBus(G_BUS_TYPE_SYSTEM);
  if (!connection) return EXIT_FAILURE;
  Service service(connection.get());

  int status = EXIT_SUCCESS;
  const auto on_lost = [&](GDBusConnection*, const char* name) {
    DebugLog::Output(DebugLog::ERROR, "Lost the name %s\n", name);
    status = EXIT_FAILURE;
    loop.Quit();
  };
  std::list<OwnedBusName> owned;
  for (const char* name : names) owned.emplace_back(connection.get(), name, nullptr, on_lost);
  loop.Run();
  return status;
}

}  // namespace orvik::standin
