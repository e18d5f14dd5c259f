#pragma once

#include <linux/sockios.h>
#include <net/if.h>
#include <sys/ioctl.h>

#include <string>

namespace airplay::ptp {

inline ifreq InterfaceRequest(const std::string& name) {
  ifreq request{};
  name.copy(request.ifr_name, IFNAMSIZ - 1);
  return request;
}

// An interface ioctl whose argument is a record of its own, such as SIOCETHTOOL's.
template <typename Record>
bool InterfaceControl(int socket, const std::string& name, unsigned long command, Record& record) {
  ifreq request = InterfaceRequest(name);
  request.ifr_data = reinterpret_cast<char*>(&record);
  return ioctl(socket, command, &request) == 0;
}

}  // namespace airplay::ptp
