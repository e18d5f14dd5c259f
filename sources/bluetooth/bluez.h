#pragma once

#include <functional>
#include <optional>
#include <string>

#include "utility/gdbus.h"

namespace orvik::bluetooth {

constexpr char kBluez[] = "org.bluez";
constexpr char kMediaPlayerInterface[] = "org.bluez.MediaPlayer1";
constexpr char kPropertiesInterface[] = "org.freedesktop.DBus.Properties";

// Calls a method of one of BlueZ's objects and waits. Null, with `error` set, on failure.
GPtr<GVariant> CallBluez(GDBusConnection* connection, const std::string& path, const char* interface,
                         const char* method, GVariant* arguments, GPtr<GError>& error);

// BlueZ's unique bus name; none while it is not on the bus.
std::optional<std::string> BluezOwner(GDBusConnection* connection);

// Calls `on_new_owner` whenever a program takes the name "org.bluez", as a restarted BlueZ does, for as long
// as the result is kept.
[[nodiscard]] BusSubscription WatchBluezOwner(GDBusConnection* connection,
                                              std::function<void()> on_new_owner);

}  // namespace orvik::bluetooth
