#include "action/host_file.h"

#include "action/lines.h"

namespace orvik {

SMBNamePropertiesMap ParseHostFile(std::string_view text) {
  SMBNamePropertiesMap hosts;
  SMBNameProperties* host = nullptr;
  for (const std::string_view line : Lines(text)) {
    if (const auto name = After("name=", line)) host = name->empty() ? nullptr : &hosts[std::string(*name)];
    if (!host) continue;
    if (const auto protocol = After("protocol=", line)) host->protocol = *protocol;
    if (const auto address = After("ip_addr=", line)) host->ip_addr = *address;
    if (host->protocol.empty()) host->protocol = kProtocolSMB1;
    host->stale = true;
  }
  return hosts;
}

std::string FormatHostFile(const SMBNamePropertiesMap& hosts) {
  std::string text;
  for (const auto& [name, host] : hosts) {
    text += "name=" + name + "\nprotocol=" + host.protocol + "\nip_addr=" + host.ip_addr + "\n";
  }
  return text;
}

}  // namespace orvik
