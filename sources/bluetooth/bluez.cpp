/*
 * Holds the blocking calls to BlueZ and to the bus itself, and the watch on BlueZ's bus name. The
 * two calls wait on the calling thread, while the watch reports through a callback.
 */
#include "sources/bluetooth/bluez.h"

namespace orvik::bluetooth {
namespace {

constexpr char kBus[] = "org.freedesktop.DBus";

}  // namespace

GPtr<GVariant> CallBluez(GDBusConnection* connection, const std::string& path, const char* interface,
                         const char* method, GVariant* arguments, GPtr<GError>& error) {
  // The null reply type means that GDBus accepts a reply of any shape, so a caller that reads the
  // reply must check its type first. The timeout of -1 is GDBus's default, not an endless wait.
  return Adopt(g_dbus_connection_call_sync(connection, kBluez, path.c_str(), interface, method, arguments,
                                           nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, Out(error)));
}

std::optional<std::string> BluezOwner(GDBusConnection* connection) {
  const auto reply = Adopt(g_dbus_connection_call_sync(
      connection, kBus, "/org/freedesktop/DBus", kBus, "GetNameOwner", g_variant_new("(s)", kBluez),
      G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
  // A name without an owner comes back as an error, so absence and a failed call look the same
  // here.
  if (!reply) return std::nullopt;
  const char* owner = nullptr;
  // "&s" borrows the string from the reply; the return copies it before the reply is freed.
  g_variant_get(reply.get(), "(&s)", &owner);
  return owner;
}

BusSubscription WatchBluezOwner(GDBusConnection* connection, std::function<void()> on_new_owner) {
  const BusSubscription::Match match{
      .sender = kBus, .interface = kBus, .member = "NameOwnerChanged", .arg0 = kBluez};
  return {connection, match, [on_new_owner = std::move(on_new_owner)](const BusSubscription::Signal& signal) {
            const char* owner = nullptr;
            if (!g_variant_is_of_type(signal.parameters, G_VARIANT_TYPE("(sss)"))) return;
            g_variant_get(signal.parameters, "(&s&s&s)", nullptr, nullptr, &owner);
            // The arguments are the name, its old owner and its new one. An empty new owner means
            // that the name was given up, which is not reported.
            if (*owner != '\0') on_new_owner();
          }};
}

}  // namespace orvik::bluetooth
