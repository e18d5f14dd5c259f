#pragma once

// What the network tools print, read by pure functions.

#include <optional>
#include <string>
#include <vector>

#include "action/status.h"

namespace orvik {

// nmblookup NAME:  192.168.1.20 MEDIA<00>
std::optional<std::string> ParseNameQuery(std::string_view output, std::string_view name);

// nmblookup -A ADDRESS: the name of the first file-server record,  MEDIA   <20> - B <ACTIVE>
std::optional<std::string> ParseNodeStatus(std::string_view output);

// nmap [-6] -sn ADDRESS:  MAC Address: 00:11:22:33:44:55 (Maker)
std::optional<std::string> ParseMacAddress(std::string_view output);

// smbclient -g -L HOST:  Disk|music|My music. A refusal is read in the other lines only, since a comment may
// hold any text.
struct ShareListing {
  std::optional<ActionStatus> refusal;
  bool has_share_line = false;
  std::vector<std::string> shares;  // less the administrative ones
};
ShareListing ParseShareListing(std::string_view output, std::string_view sharetype);

}  // namespace orvik
