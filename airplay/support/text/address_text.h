#pragma once

#include <optional>
#include <string>

#include "airplay/support/base/bytes.h"
#include "airplay/support/base/status.h"

namespace airplay {

using IPv6Bytes = std::array<uint8_t, 16>;

using StringToIPAddressFlags = uint32_t;
constexpr StringToIPAddressFlags kStringToIPAddressFlagsNoPort = 0x1;
constexpr StringToIPAddressFlags kStringToIPAddressFlagsNoPrefix = 0x2;
constexpr StringToIPAddressFlags kStringToIPAddressFlagsNoScope = 0x4;
constexpr StringToIPAddressFlags kStringToIPAddressFlagsNoIPv4Mapped = 0x8;

// "a.b.c.d:port/prefix", in host order. `rest` is the text behind it.
struct ParsedIPv4Address {
  uint32_t address = 0;
  std::optional<int> port;
  std::optional<uint32_t> subnetMask;
  std::optional<uint32_t> router;
  std::string_view rest;
};

// "[address%scope]:port/prefix".
struct ParsedIPv6Address {
  IPv6Bytes address{};
  std::optional<uint32_t> scope;
  std::optional<int> port;
  std::optional<int> prefix;
  std::string_view rest;
};

// Takes a dotted quad off the front of `text`.
OSStatus ParseIPv4Address(std::string_view& text, uint32_t& address);
OSStatus StringToIPv4Address(std::string_view text, StringToIPAddressFlags flags, ParsedIPv4Address& parsed);
OSStatus StringToIPv6Address(std::string_view text, StringToIPAddressFlags flags, ParsedIPv6Address& parsed);

constexpr int kIPv6PortBracketsOnly = -2;
constexpr uint32_t kIPv6AddressToCStringEscapeScope = 0x1;  // "%25", for URLs.

// A port of 0, a scope of 0 and a negative prefix are left out. Even a single zero group becomes "::".
std::string IPv4AddressToCString(uint32_t address, int port = 0);
std::string IPv6AddressToCString(const IPv6Bytes& address, uint32_t scope = 0, int port = 0, int prefix = -1,
                                 uint32_t flags = 0);

// The IPv4 address inside a mapped or compatible IPv6 address.
std::optional<uint32_t> EmbeddedIPv4Address(const IPv6Bytes& address);

// Fills all of `address`.
OSStatus TextToHardwareAddress(std::string_view text, MutableByteView address);
std::string HardwareAddressToCString(ByteView address);

// The low 48 bits of `number` as a MAC address.
std::string HardwareAddressToCString(uint64_t number);

}  // namespace airplay
