/*
 * Subscribes to four BlueZ signals and passes them on to the transport table and the remote
 * control. Subscribe does what they share: it limits the sender to BlueZ, checks the signature and
 * takes out the first two arguments as an Announcement. Added and removed objects go through the
 * two handlers, which pick out media players; property changes go straight to the receiver's
 * ApplyChanges. The subscriptions refer to the table and the remote control, so both must outlive
 * them.
 */
#include "sources/bluetooth/bluez_signals.h"

#include "sources/bluetooth/bluez.h"

namespace orvik::bluetooth {
namespace {

constexpr char kObjectManager[] = "org.freedesktop.DBus.ObjectManager";

// What the three signals have in common: a name, and then the container that matters.
struct Announcement {
  // Everything here is borrowed from the signal being handled and must not be kept after the
  // handler returns. signal_path is the object that sent the signal, whereas name is its first
  // argument.
  const char* signal_path;
  const char* name;
  GVariant* content;
};

// The callback copies the match and the signature as pointers, so the strings behind them must
// last as long as the subscription; literals and the constants do.
BusSubscription Subscribe(GDBusConnection* connection, BusSubscription::Match match, const char* signature,
                          std::function<void(const Announcement&)> handle) {
  match.sender = kBluez;
  return {connection, match, [=](const BusSubscription::Signal& signal) {
            // This check is what allows the reads below: each signature in use begins with "o" or
            // "s", both of which g_variant_get_string accepts, and has a container second.
            if (!g_variant_is_of_type(signal.parameters, G_VARIANT_TYPE(signature))) {
              return ovdbus_log(OVDBUS_ERROR, "Invalid signature for %s: %s != %s\n", match.member,
                                g_variant_get_type_string(signal.parameters), signature);
            }
            const auto name = Adopt(g_variant_get_child_value(signal.parameters, 0));
            const auto content = Adopt(g_variant_get_child_value(signal.parameters, 1));
            handle({signal.path, g_variant_get_string(name.get(), nullptr), content.get()});
          }};
}

void OnInterfacesAdded(const Announcement& added, RemoteControl& remote) {
  // The content maps interface names to their properties. The lookup gives null for an object that
  // is no media player, which is the usual reason to stop here.
  const auto properties =
      Adopt(g_variant_lookup_value(added.content, kMediaPlayerInterface, G_VARIANT_TYPE_VARDICT));
  const char* device = nullptr;
  // "&o" borrows the device's path from properties, which therefore has to stay alive until the
  // proxy is registered.
  if (!properties || !g_variant_lookup(properties.get(), "Device", "&o", &device)) return;
  ovdbus_log(OVDBUS_INFO, "InterfaceAdded: %s %s\n", kMediaPlayerInterface, added.name);
  remote.register_mediaplayer1_proxy(device, added.name);
}

void OnInterfacesRemoved(const Announcement& removed, RemoteControl& remote) {
  // The copy is a null-terminated array, as g_strv_contains requires.
  const auto interfaces = Adopt(g_variant_dup_strv(removed.content, nullptr));
  if (!g_strv_contains(interfaces.get(), kMediaPlayerInterface)) return;
  ovdbus_log(OVDBUS_INFO, "InterfaceRemoved: %s %s\n", kMediaPlayerInterface, removed.name);
  remote.unregister_mediaplayer1_proxy(removed.name);
}

}  // namespace

std::vector<BusSubscription> SubscribeToBluez(GDBusConnection* connection, TransportTable& transports,
                                              RemoteControl& remote) {
  std::vector<BusSubscription> subscriptions;
  const auto on_objects = [&](const char* member, const char* signature, auto* handle) {
    // The handler is captured by value because it is a parameter of on_objects and is gone once
    // that returns.
    subscriptions.push_back(Subscribe(connection, {.interface = kObjectManager, .member = member}, signature,
                                      [handle, &remote](const Announcement& what) { handle(what, remote); }));
  };
  const auto on_changes = [&](const char* interface, auto& receiver) {
    subscriptions.push_back(Subscribe(
        connection, {.interface = kPropertiesInterface, .member = "PropertiesChanged", .arg0 = interface},
        "(sa{sv}as)", [&receiver](const Announcement& changed) {
          // The changed object is the sender of the signal, hence signal_path and not name, which
          // holds the interface here. The third argument, the list of invalidated properties, is
          // not used.
          receiver.ApplyChanges(changed.signal_path, changed.content);
        }));
  };
  on_objects("InterfacesAdded", "(oa{sa{sv}})", OnInterfacesAdded);
  on_objects("InterfacesRemoved", "(oas)", OnInterfacesRemoved);
  on_changes("org.bluez.MediaTransport1", transports);
  on_changes(kMediaPlayerInterface, remote);
  return subscriptions;
}

}  // namespace orvik::bluetooth
