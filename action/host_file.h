#pragma once

// The text of smb_name_properties.txt: the lines "name=", "protocol=" and "ip_addr=" for each known host.

#include <map>
#include <string>

#include "action/machine.h"

namespace orvik {

struct SMBNameProperties {
  std::string protocol;  // "1.0" or "2.1", as of the last share listing
  std::string ip_addr;
  SteadyTime last_lookup;
  bool stale = false;  // the address must be confirmed before it is served
};

using SMBNamePropertiesMap = std::map<std::string, SMBNameProperties>;

inline constexpr char kProtocolSMB1[] = "1.0";
inline constexpr char kProtocolSMB2[] = "2.1";

// Every host comes out stale, and with a protocol.
SMBNamePropertiesMap ParseHostFile(std::string_view text);
std::string FormatHostFile(const SMBNamePropertiesMap& hosts);

}  // namespace orvik
