#include "sources/bluetooth/bluez.h"

namespace orvik::bluetooth {

GPtr<GVariant> CallBluez(GDBusConnection* connection, const std::string& path, const char* interface,
                         const char* method, GVariant* arguments, GPtr<GError>& error) {
  return Adopt(g_dbus_connection_call_sync(connection, kBluez, path.c_str(), interface, method, arguments,
                                           nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, Out(error)));
}

std::optional<std::string> BluezOwner(GDBusConnection* connection) {
  constexpr char kBus[] = "org.freedesktop.DBus";
  const auto reply = Adopt(g_dbus_connection_call_sync(
      connection, kBus, "/org/freedesktop/DBus", kBus, "GetNameOwner", g_variant_new("(s)", kBluez),
      G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
  if (!reply) return std::nullopt;
  const char* owner = nullptr;
  g_variant_get(reply.get(), "(&s)", &owner);
  return owner;
}

}  // namespace orvik::bluetooth
