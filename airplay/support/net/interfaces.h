#pragma once

#include <array>

#include "airplay/support/net/socket_options.h"

namespace airplay {

using MACAddress = std::array<uint8_t, 6>;

using NetTransportType = uint32_t;
constexpr NetTransportType kNetTransportType_Ethernet = 1;
constexpr NetTransportType kNetTransportType_P2P = 64;

constexpr uint64_t kNetInterfaceFlag_Inactive = 0x1;

// One network interface. Linux leaves `media`, `extendedFlags` and `otherFlags` at 0.
struct NetInterfaceInfo {
  std::string name;
  uint32_t index = 0;
  MACAddress macAddress{};
  uint32_t media = 0;
  uint32_t flags = 0;  // IFF_UP, IFF_RUNNING, ...
  uint64_t extendedFlags = 0;
  uint64_t otherFlags = 0;
  NetTransportType transportType = kNetTransportType_Ethernet;
};

// The named interface or, for an empty name, the one that has the socket's own address.
OSStatus SocketGetInterfaceInfo(SocketRef sock, const std::string& interfaceName, NetInterfaceInfo& info);

// Of the first interface that is up and no loopback, as a 48-bit number.
uint64_t GetPrimaryMACAddress(MACAddress* address = nullptr, OSStatus* err = nullptr);
OSStatus GetInterfaceMACAddress(const std::string& interfaceName, MACAddress& address);

OSStatus GetLoopbackInterfaceInfo(std::string* name, uint32_t* index);
OSStatus _GetFirstIPInterface(std::string* name, uint32_t* index);

}  // namespace airplay
