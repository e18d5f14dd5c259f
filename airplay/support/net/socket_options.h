#pragma once

#include <string>

#include "airplay/support/net/socket_address.h"

namespace airplay {

// A borrowed descriptor; -1 for none. Owners hold an orvik::UniqueFd.
using SocketRef = int;

OSStatus SocketSetNonBlocking(SocketRef sock, bool on);
OSStatus SocketSetOption(SocketRef sock, int level, int name, int value);
OSStatus SocketSetNoDelay(SocketRef sock);
int SocketGetFamily(SocketRef sock, OSStatus* err = nullptr);
int SocketGetType(SocketRef sock, OSStatus* err = nullptr);

// Takes the error of a finished non-blocking connect.
OSStatus SocketGetPendingError(SocketRef sock);

constexpr int kSocketBufferSize_DontSet = -1;

// `which` is SO_SNDBUF or SO_RCVBUF. A size of 0 asks for the most the system allows; below -1, for at most
// -size.
OSStatus SocketSetBufferSize(SocketRef sock, int which, int size);
int SocketGetBufferSize(SocketRef sock, int which, OSStatus* err = nullptr);

OSStatus SocketSetKeepAliveEx(SocketRef sock, int idleSeconds, int intervalSeconds, int maxProbes);
OSStatus SocketSetKeepAlive(SocketRef sock, int idleSeconds, int maxProbes);

// Traffic classes.
enum SocketQoS : int {
  kSocketQoS_Default = 0,
  kSocketQoS_Background = 1,
  kSocketQoS_Video = 2,
  kSocketQoS_Voice = 3,
  kSocketQoS_AirPlayAudio = 10,
  kSocketQoS_AirPlayScreenAudio = 11,
  kSocketQoS_AirPlayScreenVideo = 12,
  kSocketQoS_NTP = 20,
};

OSStatus SocketSetQoS(SocketRef sock, int trafficClass);
OSStatus SocketSetPacketTimestamps(SocketRef sock, bool on);
OSStatus SocketSetPacketReceiveInterface(SocketRef sock, bool on);
OSStatus SocketSetNotSentLowWatermark(SocketRef sock, int size);

// Linux on this board has no peer-to-peer links and no defunct sockets.
inline OSStatus SocketSetBoundInterface(SocketRef, int /*family*/, uint32_t /*interfaceIndex*/) {
  return kUnsupportedErr;
}
inline OSStatus SocketSetP2P(SocketRef, bool /*allow*/) { return kUnsupportedErr; }
inline bool SocketIsDefunct(SocketRef) { return false; }

// The interface is the named one, else the one with the index, else any.
OSStatus SocketJoinMulticast(SocketRef sock, SockAddrView group, const std::string& interfaceName,
                             uint32_t interfaceIndex);
OSStatus SocketLeaveMulticast(SocketRef sock, SockAddrView group, const std::string& interfaceName,
                              uint32_t interfaceIndex);
OSStatus SocketSetMulticastInterface(SocketRef sock, const std::string& interfaceName,
                                     uint32_t interfaceIndex);
OSStatus SocketSetMulticastLoop(SocketRef sock, bool on);
OSStatus SocketSetMulticastTTL(SocketRef sock, int ttl);

}  // namespace airplay
