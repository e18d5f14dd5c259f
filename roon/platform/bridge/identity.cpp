#include "roon/platform/bridge/identity.h"

#include <array>
#include <cstdio>

#include "utility/text.h"

namespace orvik::roon {
namespace {

constexpr char kFallbackHostName[] = "Orvik";
// The MAC address's digits complete it.
constexpr char kUniqueIdPrefix[] = "35d15ba0-0772-4fc2-8b90-";
constexpr size_t kMacAddressDigits = 12;

std::string read_text(const BusSession& bus, BusSession::TextGetter getter, const char* complaint,
                      const char* fallback = "") {
  const auto text = bus.ReadText(getter);
  if (!text) ovdbus_log(OVDBUS_ERROR, "%s\n", complaint);
  return text.value_or(fallback);
}

std::string read_number(const BusSession& bus, bool (*getter)(OVDBusHandle, uint32_t*),
                        const char* complaint) {
  uint32_t number = 0;
  if (getter(bus.handle(), &number)) return StringPrintf("%d", number);
  ovdbus_log(OVDBUS_ERROR, "%s\n", complaint);
  return "";
}

std::string read_firmware_version(const BusSession& bus) {
  const auto path = bus.ReadText(ovdbus_get_version);
  int major = 0, minor = 0, patch = 0;
  if (path &&
      std::sscanf(path->c_str(), "/com/vantrell/firmware/info_v%d_%d_%d", &major, &minor, &patch) == 3) {
    return StringPrintf("v%d.%d.%d", major, minor, patch);
  }
  ovdbus_log(OVDBUS_ERROR, "%s\n", path ? "Malformed version string" : "Failed to get version");
  return "";
}

std::optional<std::string> read_mac_address(const BusSession& bus) {
  std::array<char, 32> text;
  if (ovdbus_get_network_mac_address(bus.handle(), "en", text.size(), text.data())) return text.data();
  ovdbus_log(OVDBUS_ERROR, "Failed to get network mac address\n");
  return std::nullopt;
}

std::string unique_id_of(std::string mac_address) {
  std::erase(mac_address, ':');
  return mac_address.empty() ? "" : kUniqueIdPrefix + mac_address.substr(0, kMacAddressDigits);
}

}  // namespace

Identity read_identity(const BusSession& bus) {
  Identity identity{
      .host_name = read_text(bus, ovdbus_get_hostname, "Could not get hostname", kFallbackHostName),
      .default_host_name =
          read_text(bus, ovdbus_get_default_hostname, "Could not get default hostname", kFallbackHostName),
      .model = read_text(bus, ovdbus_get_model, "Failed to get model"),
      .model_id = read_number(bus, ovdbus_get_model_id, "Failed to get model id"),
      .product_name = read_text(bus, ovdbus_get_product_name, "Failed to get product name"),
      .firmware_version = read_firmware_version(bus),
      .mac_address = read_mac_address(bus),
      .hardware_revision = read_number(bus, ovdbus_get_hard_revision, "Failed to get hardware revision"),
      .serial_number = read_number(bus, ovdbus_get_serial_number, "Failed to get serial number"),
  };
  identity.unique_id = unique_id_of(identity.mac_address.value_or(""));
  return identity;
}

}  // namespace orvik::roon
