#pragma once

#include <cstdint>
#include <string>

namespace quarn {

// What the advertisement says about this speaker.
class DeviceInfo {
 public:
  static constexpr uint32_t CAP_CODEC_MPEGH = 1;
  static constexpr uint32_t CAP_CODEC_MQA = 2;
  static constexpr uint32_t CAP_CODEC_DOLBY_ATMOS = 4;

  static constexpr size_t MD5_HASH_LEN = 16;
  static constexpr size_t MAC_ADDR_LEN = 6;
  static constexpr char ILLEGAL_HASH_VALUE[] = "XXXXXXXXXXXXXXXX";

  // 32 hexadecimal digits that depend only on the interface's MAC address and the seed, or
  // ILLEGAL_HASH_VALUE.
  static std::string generateDeviceId(const std::string& interface, const std::string& extra_seed);
};

}  // namespace quarn
