#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvik::roon {

struct RC__Guid {
  uint32_t data1 = 0;
  uint16_t data2 = 0;
  uint16_t data3 = 0;
  std::array<uint8_t, 8> data4{};

  bool operator==(const RC__Guid&) const = default;
};

// The first three fields little-endian, then data4.
using RC__GuidBytes = std::array<uint8_t, 16>;

RC__Guid RC__guid_init_random();
RC__Guid RC__guid_init_bytes(const RC__GuidBytes& bytes);
RC__GuidBytes RC__guid_tobytes(const RC__Guid& guid);

// Takes 36 characters with dashes or 32 without, in either case.
std::optional<RC__Guid> RC__guid_init_string(std::string_view text);
// Both in upper case.
std::string RC__guid_tostring(const RC__Guid& guid);
std::string RC__guid_tostring_compact(const RC__Guid& guid);

// A serial number as a GUID: twelve hex digits are a MAC address, anything else is up to 16 raw characters.
RC__Guid RC__guid_init_serial_string(std::string_view serial);
std::string RC__guid_serial_tostring(const RC__Guid& guid);

inline bool RC__guid_equals(const RC__Guid& a, const RC__Guid& b) { return a == b; }

}  // namespace orvik::roon
