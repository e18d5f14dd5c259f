#include "action/tool_output.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace orvik {
namespace {

using enum ActionStatus;

TEST(ShareListing, ARefusalIsReadOnlyOutsideTheListingsEntries) {
  const struct {
    const char* output;
    std::optional<ActionStatus> refusal;
    std::vector<std::string> shares;
  } cases[] = {
      {"Disk|music|NT_STATUS_ACCESS_DENIED\nIPC|IPC$|NT_STATUS_LOGON_FAILURE\n", std::nullopt, {"music"}},
      {"Printer|laser|protocol negotiation failed: NT_STATUS_CONNECTION_RESET\nDisk|music|\n",
       std::nullopt,
       {"music"}},
      {"Server|MEDIA|NT_STATUS_ACCESS_DENIED\nWorkgroup|WORKGROUP|NT_STATUS_LOGON_FAILURE\n",
       std::nullopt,
       {}},
      {"Device|tape|NT_STATUS_ACCESS_DENIED\nDisk|b|\n", std::nullopt, {"b"}},
      {"session setup failed: NT_STATUS_LOGON_FAILURE\n", kAccessDenied, {}},
      {"Disk|a|\ntree connect failed: NT_STATUS_ACCESS_DENIED\n", kAccessDenied, {}},
      {"  protocol negotiation failed: NT_STATUS_CONNECTION_RESET\n", kNegotiationFailed, {}},
      // Not an entry: one bar, or a kind that is not at the line's start.
      {"Disk|NT_STATUS_ACCESS_DENIED\n", kAccessDenied, {}},
      {" Disk|a|NT_STATUS_ACCESS_DENIED\n", kAccessDenied, {}},
  };
  for (const auto& each : cases) {
    const ShareListing listing = ParseShareListing(each.output, "Disk");
    EXPECT_EQ(listing.refusal, each.refusal) << each.output;
    EXPECT_EQ(listing.shares, each.shares) << each.output;
  }
}

}  // namespace
}  // namespace orvik
