#include "airplay/platform/device_identity.h"

#include <optional>

namespace airplay {
namespace {

constexpr size_t kAddressSize = 32;

std::optional<std::string> ReadNumber(OVDBusHandle handle, bool (*getter)(OVDBusHandle, uint32_t*)) {
  uint32_t number = 0;
  if (!getter(handle, &number)) return std::nullopt;
  return std::to_string(static_cast<int32_t>(number));
}

bool GetEthernetAddress(OVDBusHandle handle, size_t size, char* buffer) {
  return ovdbus_get_network_mac_address(handle, "en", size, buffer);
}

bool Take(std::string& field, std::optional<std::string> value, const char* complaint,
          const char* fallback = "") {
  if (!value) ovdbus_log(OVDBUS_CRITICAL, "%s\n", complaint);
  field = value.value_or(fallback);
  return value.has_value();
}

}  // namespace

bool DeviceIdentity::Read(const orvik::BusSession& bus) {
  const OVDBusHandle handle = bus.handle();
  bool ok = ovdbus_get_poll_period(handle, &poll_period_ms);
  if (!ok) ovdbus_log(OVDBUS_CRITICAL, "Could not get poll period\n");

  ok &= Take(host_name, bus.ReadText(ovdbus_get_hostname), "Could not get hostname", kFallbackDeviceName);
  ok &= Take(default_host_name, bus.ReadText(ovdbus_get_default_hostname), "Could not get default hostname",
             kFallbackDeviceName);
  ok &= Take(model, bus.ReadText(ovdbus_get_model), "Failed to get model");
  ok &= Take(model_id, ReadNumber(handle, ovdbus_get_model_id), "Failed to get model id");
  ok &= Take(version, bus.ReadText(ovdbus_get_version), "Failed to get version");
  Take(bluetooth_address, bus.ReadText(ovdbus_get_bluetooth_address, kAddressSize),
       "Failed to get bluetooth address");
  ok &= Take(ethernet_mac_address, bus.ReadText(GetEthernetAddress, kAddressSize),
             "Failed to get network mac address");
  ok &= Take(hardware_revision, ReadNumber(handle, ovdbus_get_hard_revision),
             "Failed to get hardware revision");
  ok &= Take(serial_number, ReadNumber(handle, ovdbus_get_serial_number), "Failed to get serial number");
  return ok;
}

void DeviceIdentity::Log() const {
  ovdbus_log(OVDBUS_INFO,
             "ovdbus_init: Model: %s ModelId: %s HardRev: %s Software: %s Serial: %s BTAddr: %s MACAddr: %s "
             "Hostname: %s Default Hostname: %s Poll period: %ums\n",
             model.c_str(), model_id.c_str(), hardware_revision.c_str(), version.c_str(),
             serial_number.c_str(), bluetooth_address.c_str(), ethernet_mac_address.c_str(),
             host_name.c_str(), default_host_name.c_str(), poll_period_ms);
}

std::string DeviceIdentity::Passphrase() const {
  return default_host_name + model + model_id + hardware_revision + serial_number + bluetooth_address +
         ethernet_mac_address;
}

}  // namespace airplay
