/*
 * Describes a phone by the address in its object path and by the alias read from BlueZ, and can
 * ask BlueZ to disconnect it. Path, address and name are fixed at construction, which blocks while
 * the alias is fetched; a later change of alias is not seen.
 */
#include "sources/bluetooth/device.h"

#include <algorithm>
#include <optional>

#include "bus/ovdbus.h"
#include "sources/bluetooth/bluez.h"
#include "utility/utf8.h"

namespace orvik::bluetooth {
namespace {

constexpr char kDeviceInterface[] = "org.bluez.Device1";
constexpr size_t kMaxNameBytes = 247;

// A device's path ends in "/dev_00_11_22_33_44_55".
std::string AddressOf(const std::string& path) {
  constexpr std::string_view kPrefix = "dev_";
  // Without a slash, rfind gives npos, and adding 1 wraps to 0, so the whole path is kept.
  std::string address = path.substr(path.rfind('/') + 1);
  // The prefix must go before the underscores are replaced, or "dev_" would no longer match.
  if (address.starts_with(kPrefix)) address.erase(0, kPrefix.size());
  std::ranges::replace(address, '_', ':');
  return address;
}

std::optional<std::string> ReadAlias(GDBusConnection* connection, const std::string& path) {
  GPtr<GError> error;
  const auto reply = CallBluez(connection, path, kPropertiesInterface, "Get",
                               g_variant_new("(ss)", kDeviceInterface, "Alias"), error);
  // CallBluez accepts any reply type, so the shape is checked before g_variant_get relies on it.
  if (!reply || !g_variant_is_of_type(reply.get(), G_VARIANT_TYPE("(v)"))) return std::nullopt;
  GPtr<GVariant> alias;
  // g_variant_get is variadic and converts nothing, so the cast has to yield the real pointer
  // type. The alias comes with a reference of its own, which the GPtr releases.
  g_variant_get(reply.get(), "(v)", static_cast<GVariant**>(Out(alias)));
  if (!g_variant_is_of_type(alias.get(), G_VARIANT_TYPE_STRING)) return std::nullopt;
  return std::string(Utf8Prefix(g_variant_get_string(alias.get(), nullptr), kMaxNameBytes));
}

}  // namespace

// Members are initialised in the order of their declaration, and each depends on the one before:
// the address is cut from the stored path, and the name falls back on the address when no alias
// can be read. The parameter has been moved from by then, so dbus_path_ is used.
bt_device::bt_device(GDBusConnection* connection, std::string dbus_path)
    : connection_(connection),
      dbus_path_(std::move(dbus_path)),
      addr_(AddressOf(dbus_path_)),
      name_(ReadAlias(connection, dbus_path_).value_or(addr_)) {}

void bt_device::disconnect() const {
  GPtr<GError> error;
  if (CallBluez(connection_, dbus_path_, kDeviceInterface, "Disconnect", nullptr, error)) return;
  // A remote error was sent as an answer and has a message to log. Others arise locally, such as a
  // timeout.
  if (g_dbus_error_is_remote_error(error.get())) {
    ovdbus_log(OVDBUS_ERROR, "In device_disconnect, error while disconnecting device: %s\n", error->message);
  } else {
    ovdbus_log(OVDBUS_ERROR, "In device_disconnect, failed to get a reply while disconnecting device\n");
  }
}

}  // namespace orvik::bluetooth
