// a2dp-sinkd: makes the device a Bluetooth speaker.

#include <pthread.h>
#include <systemd/sd-daemon.h>

#include <csignal>
#include <cstdlib>

#include "sources/bluetooth/adapter.h"
#include "sources/bluetooth/bluez.h"
#include "sources/bluetooth/bluez_signals.h"
#include "sources/bluetooth/media_endpoint.h"
#include "sources/bluetooth/player_component.h"
#include "sources/options.h"
#include "utility/main_loop.h"

namespace orvik::bluetooth {
namespace {

constexpr char kUsage[] =
    "Useage: a2dp-sinkd [OPTION]...\n"
    "  --bus <string>              The bus type 'session' or 'system' that player runs on\n";

// BlueZ is on the system bus wherever the player is.
GPtr<GDBusConnection> ConnectPrivatelyToSystemBus() {
  GPtr<GError> error;
  GPtr<GDBusConnection> connection;
  // Looking up the address and connecting to it by hand gives a connection of its own, unlike
  // g_bus_get_sync, which shares one across the process.
  if (const auto address = Adopt(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, Out(error)))) {
    // The message bus flag makes GDBus introduce itself to the bus and obtain a unique name,
    // without which it could not exchange messages there.
    const auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                         G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    connection =
        Adopt(g_dbus_connection_new_for_address_sync(address.get(), flags, nullptr, nullptr, Out(error)));
  }
  // Either step may have failed. If the first did, the second was never tried, so error holds the
  // message of the one that stopped the work.
  if (!connection) ovdbus_log(OVDBUS_ERROR, "Couldn't obtain D-Bus connection: %s\n", error->message);
  return connection;
}

int Main(std::span<char* const> arguments) {
  OVDBusBusType bus_type = OVDBUS_BUS_TYPE_SYSTEM;
  // A status means that the program should end now with it. The bus type read here is passed to
  // the player component alone.
  if (const auto status = ReadOptionPairs(arguments, {BusOption(bus_type)}, kUsage, stderr)) return *status;
  ovdbus_log_level(OVDBUS_WARNING);
  MainLoop loop;
  loop.QuitOnSignals({SIGINT, SIGTERM});

  const auto adapter = ChooseAdapter();
  if (!adapter) return EXIT_FAILURE;
  const auto connection = ConnectPrivatelyToSystemBus();
  if (!connection) return EXIT_FAILURE;

  // The order of these locals matters, since they are destroyed in reverse: the watch, the
  // endpoint and the subscriptions go before the table and the component they refer to, and the
  // connection goes after them all.
  PlayerComponent component(bus_type, connection.get());
  TransportTable transports(connection.get(), component);
  const auto subscriptions = SubscribeToBluez(connection.get(), transports, component.remote_control());
  MediaEndpoint endpoint(connection.get(), transports);
  // A BlueZ that crashed cleared nothing, and a new one knows nothing of the endpoint.
  const auto restarts = WatchBluezOwner(connection.get(), [&] {
    // The old BlueZ's transports and players are dropped before the endpoint is offered again, so
    // that nothing stale is mixed with what the new BlueZ announces.
    transports.FreeAll();
    component.remote_control().UnregisterAll();
    endpoint.RegisterAgain(*adapter);
  });
  // Comes last in the setup, because from here on BlueZ may announce transports, and their signals
  // need the subscriptions in place.
  endpoint.bluez_register_a2dp(*adapter);

  // A failed registration is only logged, so readiness is reported even then. The 0 leaves the
  // notification socket in the environment for the later STOPPING message.
  sd_notify(0, "READY=1");
  // On Linux a new thread starts with its creator's name, so threads started before this line do
  // not inherit "loop".
  pthread_setname_np(pthread_self(), "loop");
  loop.Run();
  // A second signal ends a shutdown that hangs.
  for (const int number : {SIGINT, SIGTERM}) std::signal(number, SIG_DFL);
  sd_notify(0, "STOPPING=1");
  // The real teardown follows this return, as the locals above are destroyed.
  return EXIT_SUCCESS;
}

}  // namespace
}  // namespace orvik::bluetooth

int main(int argc, char** argv) { return orvik::bluetooth::Main({argv + 1, argv + argc}); }
