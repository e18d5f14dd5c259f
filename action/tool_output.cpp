#include "action/tool_output.h"

#include "action/lines.h"

namespace orvik {
namespace {

constexpr size_t kNone = std::string_view::npos;
constexpr std::string_view kBlanks = " \t\v\f\r";
constexpr size_t kMacAddressLength = 17;

struct Refusal {
  std::string_view text;
  ActionStatus status;
};
constexpr Refusal kRefusals[] = {
    {"NT_STATUS_LOGON_FAILURE", ActionStatus::kAccessDenied},
    {"NT_STATUS_ACCESS_DENIED", ActionStatus::kAccessDenied},
    // A host without SMB1 hangs up, or, if it is Samba, answers that it shares no dialect.
    {"protocol negotiation failed: NT_STATUS_CONNECTION_RESET", ActionStatus::kNegotiationFailed},
    {"protocol negotiation failed: NT_STATUS_INVALID_NETWORK_RESPONSE", ActionStatus::kNegotiationFailed},
};

// The kinds of entry that a listing prints as KIND|name|comment. The comment is the host's to choose, so such
// a line may hold any text, a refusal's among them.
constexpr std::string_view kListingKinds[] = {"Disk", "IPC", "Printer", "Device", "Server", "Workgroup"};

bool IsListingEntry(std::string_view line) {
  for (const std::string_view kind : kListingKinds) {
    const auto rest = After(std::string(kind) + "|", line);
    if (rest && rest->find('|') != kNone) return true;
  }
  return false;
}

std::optional<ActionStatus> Refused(std::string_view line) {
  if (IsListingEntry(line)) return std::nullopt;
  for (const Refusal& refusal : kRefusals) {
    if (line.find(refusal.text) != kNone) return refusal.status;
  }
  return std::nullopt;
}

// What precedes the marker in the first line that has something before it.
std::optional<std::string_view> TextBefore(std::string_view marker, std::string_view output) {
  for (const std::string_view line : Lines(output)) {
    if (const size_t position = line.find(marker); position != kNone && position > 0)
      return line.substr(0, position);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> ParseNameQuery(std::string_view output, std::string_view name) {
  const auto address = TextBefore(" " + std::string(name) + "<", output);
  return address ? std::optional<std::string>(*address) : std::nullopt;
}

std::optional<std::string> ParseNodeStatus(std::string_view output) {
  const std::string_view record = TextBefore("<20>", output).value_or("");
  const size_t start = record.find_first_not_of(kBlanks);
  const size_t end = record.find_first_of(kBlanks, start);
  if (end == kNone) return std::nullopt;
  return std::string(record.substr(start, end - start));
}

std::optional<std::string> ParseMacAddress(std::string_view output) {
  for (const std::string_view line : Lines(output)) {
    const auto rest = After("MAC Address: ", line);
    if (!rest) continue;
    if (rest->size() < kMacAddressLength) break;
    return std::string(rest->substr(0, kMacAddressLength));
  }
  return std::nullopt;
}

ShareListing ParseShareListing(std::string_view output, std::string_view sharetype) {
  ShareListing listing;
  const std::string prefix = std::string(sharetype) + "|";
  for (const std::string_view line : Lines(output)) {
    if (const auto refusal = Refused(line)) return {.refusal = refusal};
    if (const auto rest = After(prefix, line)) {
      listing.has_share_line = true;
      const std::string_view name = rest->substr(0, rest->find('|'));
      if (!name.ends_with('$')) listing.shares.emplace_back(name);
    }
  }
  return listing;
}

}  // namespace orvik
