#include "zorev/identity/device_info.h"

#include <net/if.h>
#include <openssl/evp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <array>
#include <cstring>
#include <optional>

#include "utility/bytes.h"
#include "utility/c_ptr.h"
#include "utility/unique_fd.h"
#include "zorev/common/log.h"

namespace quarn {
namespace {

// Apps know a speaker by its id: changing a salt word makes every device a stranger to them.
constexpr char kSaltPrefix[] = "quarn";
constexpr char kSaltSuffix[] = "nrauq";

std::optional<std::string> readMacAddress(const std::string& interface) {
  const orvik::UniqueFd socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!socket) {
    QUARN_LOG_CRITICAL("create socket error. fd={}, errno=\"{}\"", socket.get(), std::strerror(errno));
    return std::nullopt;
  }
  ifreq request{};
  interface.copy(request.ifr_name, IFNAMSIZ - 1);
  if (const int ret = ioctl(socket.get(), SIOCGIFHWADDR, &request); ret < 0) {
    QUARN_LOG_CRITICAL("ioctl error. ret={}, errno=\"{}\"", ret, std::strerror(errno));
    return std::nullopt;
  }
  std::array<uint8_t, DeviceInfo::MAC_ADDR_LEN> address;
  std::memcpy(address.data(), request.ifr_hwaddr.sa_data, address.size());
  return orvik::ToHex(address, orvik::HexCase::kLower, ":");
}

std::optional<std::string> md5Hex(const std::string& input) {
  const orvik::CPtr<EVP_MD_CTX, EVP_MD_CTX_free> context(EVP_MD_CTX_new());
  std::array<uint8_t, DeviceInfo::MD5_HASH_LEN> digest;
  if (!context) {
    QUARN_LOG_DEBUG("Failed to MALLOC for EVP_MD_CTX.");
  } else if (EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1) {
    QUARN_LOG_DEBUG("Digest initialization failed.");
  } else if (EVP_DigestUpdate(context.get(), input.data(), input.size()) != 1) {
    QUARN_LOG_DEBUG("Digest update failed.");
  } else if (EVP_DigestFinal_ex(context.get(), digest.data(), nullptr) != 1) {
    QUARN_LOG_DEBUG("Digest finalization failed.");
  } else {
    return orvik::ToHex(digest);
  }
  return std::nullopt;
}

}  // namespace

std::string DeviceInfo::generateDeviceId(const std::string& interface, const std::string& extra_seed) {
  const auto mac_address = readMacAddress(interface);
  if (!mac_address) {
    QUARN_ASSERT(0);
    return ILLEGAL_HASH_VALUE;
  }
  QUARN_LOG_DEBUG("mac addr : \"{}\"", *mac_address);

  const auto id = md5Hex(kSaltPrefix + *mac_address + extra_seed + kSaltSuffix);
  if (!id) return ILLEGAL_HASH_VALUE;
  QUARN_LOG_DEBUG("device id: \"{}\"", *id);
  return *id;
}

}  // namespace quarn
