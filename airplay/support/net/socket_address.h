#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <string>

#include "airplay/support/base/status.h"

namespace airplay {

// An IPv4 or IPv6 socket address; AF_UNSPEC when new. Print its address with "%##a".
union sockaddr_ip {
  sockaddr_in6 v6{};
  sockaddr_in v4;
  sockaddr sa;
};

// The same with room for a UNIX-domain address.
union sockaddr_any {
  sockaddr_un un{};
  sockaddr_in6 v6;
  sockaddr_in v4;
  sockaddr sa;
};

// A parameter that borrows a socket address of any family.
class SockAddrView {
 public:
  SockAddrView(const sockaddr* address) : address_(address) {}
  SockAddrView(const sockaddr_ip& address) : address_(&address.sa) {}
  SockAddrView(const sockaddr_any& address) : address_(&address.sa) {}

  int family() const { return address_->sa_family; }
  const sockaddr* get() const { return address_; }

 private:
  const sockaddr* address_;
};

// 0 for an unknown family.
socklen_t SockAddrGetSize(SockAddrView address);

// -1 for a family without ports.
int SockAddrGetPort(SockAddrView address);
void SockAddrSetPort(sockaddr_ip& address, int port);

// Copies nothing unless the source is IPv4 or IPv6.
void SockAddrCopy(SockAddrView source, sockaddr_ip& destination);

constexpr uint32_t kSockAddrStringFlagsNoPort = 0x1;
constexpr uint32_t kSockAddrStringFlagsNoScope = 0x2;
constexpr uint32_t kSockAddrStringFlagsForceIPv6Brackets = 0x4;
constexpr uint32_t kSockAddrStringFlagsEscapeScopeID = 0x8;

OSStatus SockAddrToString(SockAddrView address, uint32_t flags, std::string& text);
OSStatus StringToSockAddr(std::string_view text, sockaddr_ip& address);

// For callers that can take IPv4 only: IPv6 text gives kSizeErr.
OSStatus StringToSockAddr(std::string_view text, sockaddr_in& address);

// Unwraps IPv4 inside IPv6, and moves a scope embedded in a link-local address to its field.
OSStatus SockAddrSimplify(SockAddrView source, sockaddr_ip& destination);

// Orders addresses like memcmp. Ports never count.
int SockAddrCompareAddr(SockAddrView a, SockAddrView b);
int SockAddrCompareAddrEx(SockAddrView a, SockAddrView b, bool useInterfaceIndex);

bool SockAddrIsLinkLocal(SockAddrView address);

// A device id for a sender that names none.
uint64_t SockAddrToDeviceID(SockAddrView address);

OSStatus SockAddrInitUnix(sockaddr_any& address, std::string_view path);

}  // namespace airplay
