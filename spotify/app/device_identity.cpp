#include "spotify/app/device_identity.h"

#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <span>

#include "spotify/core/posix_address.h"
#include "spotify/core/util_text.h"
#include "utility/bytes.h"
#include "utility/unique_fd.h"

namespace orvik::spotify {
namespace {

constexpr size_t kMaxHostNameLength = 31;
constexpr size_t kMacAddressSize = 6;
constexpr int32_t kDeviceTypeSpeaker = 4;
constexpr int32_t kDeviceTypeAvr = 6;

bool IsLoudspeaker(uint32_t model_id) { return model_id == 1 || model_id == 15; }

}  // namespace

DeviceIdentity ReadDeviceIdentity(const BusSession& bus) {
  DeviceIdentity identity;
  const std::string model = bus.ReadText(ovdbus_get_model).value_or("");
  std::printf("Model string : %s\n", model.c_str());
  identity.soft_volume = model == "ovi-4ra";

  identity.host_name = util_utf8_truncate(bus.ReadText(ovdbus_get_hostname).value_or(""), kMaxHostNameLength);
  std::printf("Speaker name : %s\n", identity.host_name.c_str());

  char mac_address[64] = "";
  ovdbus_get_network_mac_address(bus.handle(), "en", sizeof mac_address, mac_address);
  identity.mac_address = mac_address;
  std::printf("MAC : %s\n", mac_address);

  ovdbus_get_model_id(bus.handle(), &identity.model_id);
  identity.device_type = IsLoudspeaker(identity.model_id) ? kDeviceTypeSpeaker : kDeviceTypeAvr;
  identity.model_name = bus.ReadText(ovdbus_get_product_name).value_or("");
  std::printf("Pre Product name : %s\n", identity.model_name.c_str());
  std::replace(identity.model_name.begin(), identity.model_name.end(), ' ', '-');
  std::printf("Post Product name : %s\n", identity.model_name.c_str());
  return identity;
}

std::optional<std::string> OsDeviceId() {
  const UniqueFd probe(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  ifreq interfaces[1024 / sizeof(ifreq)];
  ifconf list{.ifc_len = sizeof interfaces};
  list.ifc_req = interfaces;
  if (!probe || ioctl(probe.get(), SIOCGIFCONF, &list) != 0) return std::nullopt;

  for (ifreq& interface : std::span(interfaces, list.ifc_len / sizeof(ifreq))) {
    if (ioctl(probe.get(), SIOCGIFFLAGS, &interface) != 0) break;
    if ((interface.ifr_flags & IFF_LOOPBACK) || ioctl(probe.get(), SIOCGIFHWADDR, &interface) != 0) continue;
    return ToHex(AsBytes({interface.ifr_hwaddr.sa_data, kMacAddressSize}), HexCase::kLower, ":");
  }
  return std::nullopt;
}

std::string OsConnectivityStatus() {
  std::string status;
  for (const LocalInterface& interface : ListLocalInterfaces()) {
    status += interface.name + ':' + AddressText(interface.address) + ' ';
  }
  return status;
}

}  // namespace orvik::spotify
