/*
 * Runs command-line tools through Machine and hands their output to the parsers, which reduce it
 * to a name, an address or a list of shares. Arguments are checked before a command is built, so a
 * refused value runs no tool. Nothing is kept between calls: the one thing written to disk, the
 * share listing's credentials, goes away before its function returns.
 */
#include "action/network_tools.h"

#include <arpa/inet.h>

#include <filesystem>
#include <vector>

#include "action/lines.h"
#include "action/tool_output.h"
#include "utility/debug_log.h"
#include "utility/expect.h"
#include "utility/file.h"
#include "utility/scope_exit.h"

namespace orvik {
namespace {

bool HasLineBreak(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

// An empty result means that no tool ran, which ProcessSMBShareList turns into a failure.
CommandResult RunSmbclient(Machine& machine, const ShareListRequest& request,
                           const ProtocolRange& protocols) {
  std::string directory = "/tmp/ovkaction-XXXXXX";
  if (!OVK_EXPECT(IsToolArgument(request.name)) || !OVK_EXPECT(mkdtemp(directory.data()) != nullptr))
    return {};
  // Set before the file is written, so a failed write cleans up too. On success the command has
  // finished by the time this runs.
  const ScopeExit remove([&] {
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
  });

  const std::string credentials = directory + "/credentials";
  // A username that cannot be an argument is left empty, and the listing is still tried.
  const std::string username = IsToolArgument(request.username) ? request.username : "";
  const std::string contents = "username=" + username + "\npassword=" + request.password + "\n";
  if (!OVK_EXPECT(ReplaceFile(credentials, AsBytes(contents), 0600))) return {};
  return machine.RunCommand({"smbclient", "-g", "-A", credentials, "-L", request.name,
                             std::string("--option=client min protocol=") + protocols.min,
                             std::string("--option=client max protocol=") + protocols.max});
}

bool IsIpv6Address(const std::string& text) {
  in6_addr address;
  return inet_pton(AF_INET6, text.c_str(), &address) == 1;
}

}  // namespace

bool IsStringIpAddress(const std::string& text) {
  in_addr address;
  return inet_pton(AF_INET, text.c_str(), &address) == 1 || IsIpv6Address(text);
}

std::optional<std::string> ProcessNMBReverseLookup(Machine& machine, const std::string& ip_address) {
  if (!IsStringIpAddress(ip_address)) return std::nullopt;
  // The timeout bounds the wait for an address where nobody answers. The exit status is not looked
  // at: only a parsed name counts.
  auto name = ParseNodeStatus(machine.RunCommand({"timeout", "1", "nmblookup", "-A", ip_address}).output);
  DebugLog::Output(DebugLog::INFO, "NetBIOS name Reverse: %s: '%s' -> '%s'\n", name ? "Success" : "Fail",
                   ip_address.c_str(), name.value_or("Unknown").c_str());
  return name;
}

void SendWakeOnLan(Machine& machine, const std::string& device, const std::string& mac_address) {
  // A missing device returns quietly, while a bad address is a failed expectation.
  if (device.empty() || !OVK_EXPECT(IsToolArgument(mac_address))) return;
  DebugLog::Output(DebugLog::INFO, "SendWakeOnLan: device: %s mac_address: %s\n", device.c_str(),
                   mac_address.c_str());
  machine.RunCommand({"etherwake", "-i", device, mac_address});
}

ActionResult IPToMacAddr(Machine& machine, const std::string& ip_address) {
  // nmap would take a network for its target too, and sweep it.
  if (!OVK_EXPECT(IsStringIpAddress(ip_address))) return {};
  std::vector<std::string> command = {"nmap", "-sn", ip_address};
  // nmap refuses an IPv6 target unless told of the family.
  if (IsIpv6Address(ip_address)) command.insert(command.begin() + 1, "-6");
  const auto mac_address = ParseMacAddress(machine.RunCommand(command).output);
  return mac_address ? ActionResult{ActionStatus::kSuccess, *mac_address} : ActionResult{};
}

ActionResult ProcessSMBShareList(Machine& machine, const ShareListRequest& request,
                                 const ProtocolRange& protocols) {
  // A line break would add lines to the credentials file or the host table.
  if (!OVK_EXPECT(!HasLineBreak(request.name) && !HasLineBreak(request.username) &&
                  !HasLineBreak(request.password))) {
    return {ActionStatus::kInvalidArgument};
  }
  const CommandResult result = RunSmbclient(machine, request, protocols);
  const ShareListing listing = ParseShareListing(result.output, request.sharetype);
  const std::string shares = Join(listing.shares, ':');
  DebugLog::Output(DebugLog::INFO, "Shares: %s: %s\n", request.name.c_str(),
                   listing.shares.empty() ? "none found" : shares.c_str());

  // A refusal outweighs shares already listed. Without one, a share line makes up for a failing
  // exit status: "Disk|a|x" with status 1 succeeds with "a", while status 1 and no share line
  // fails. Status 0 with no shares is an empty success.
  if (listing.refusal) return {*listing.refusal};
  if (result.exit_status != 0 && !listing.has_share_line) return {};
  return {ActionStatus::kSuccess, shares};
}

}  // namespace orvik
