#pragma once

// The chores that are one run of a tool and keep no state.

#include "action/machine.h"
#include "action/ovkaction_api.h"

namespace orvik {

bool IsStringIpAddress(const std::string& text);

std::optional<std::string> ProcessNMBReverseLookup(Machine& machine, const std::string& ip_address);

// Nothing is sent without a device.
void SendWakeOnLan(Machine& machine, const std::string& device, const std::string& mac_address);

ActionResult IPToMacAddr(Machine& machine, const std::string& ip_address);

struct ProtocolRange {
  const char* min;
  const char* max;
};

// The credentials reach the tool in a private file, never on its command line.
ActionResult ProcessSMBShareList(Machine& machine, const ShareListRequest& request,
                                 const ProtocolRange& protocols);

}  // namespace orvik
