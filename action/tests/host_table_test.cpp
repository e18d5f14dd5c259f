/*
 * Tests the host table and the network tools against scripted tool output, without a network. The
 * fixture is itself the machine, so a test queues outputs, moves the clock and then reads calls to
 * see which commands ran, or that none did. Stored hosts are read from and written to a real file
 * in the scratch directory.
 */
#include "action/host_table.h"

#include <filesystem>
#include <utility>

#include "action/network_tools.h"
#include "action/tests/fake_machine.h"
#include "utility/file.h"

namespace orvik {
namespace {

using namespace std::chrono_literals;
using enum ActionStatus;

class Hosts : public FakeMachine {
 protected:
  void Load(std::string_view text) {
    ASSERT_TRUE(ReplaceFile(directory + "/smb_name_properties.txt", AsBytes(text), 0644));
    table.LoadNamePropertiesMap(directory);
  }

  HostTable table{*this};
};

TEST_F(Hosts, AStoredHostKeepsItsProtocolAndItsAddressUntilItAnswersAnew) {
  // An address before the first name belongs to no host, and an empty protocol reads as "1.0".
  Load("ip_addr=stray\nname=A\nprotocol=\nip_addr=10.0.0.2\nname=B\nprotocol=2.1\nip_addr=10.0.0.3\n");
  EXPECT_EQ(table.Property("A", "protocol").text, "1.0");
  EXPECT_EQ(table.Property("B", "protocol").text, "2.1");
  EXPECT_EQ(table.Property("B", "ip_addr").status, kFailure);
  // No output is scripted, so the query fails and the stored address answers.
  EXPECT_EQ(table.Lookup("A"), "10.0.0.2");

  outputs = {{"querying A on 10.0.0.255\n10.0.0.9 A<00>\n", 0}};
  EXPECT_EQ(table.Lookup("A"), "10.0.0.9");
  EXPECT_EQ(table.Lookup("A"), "10.0.0.9");
  // The third lookup ran no command: the answer just received served it.
  EXPECT_EQ(calls.size(), 2u);
  EXPECT_EQ(table.Remove("B"), kSuccess);
  EXPECT_EQ(ReadFile(directory + "/smb_name_properties.txt"), "name=A\nprotocol=1.0\nip_addr=10.0.0.9\n");
}

TEST_F(Hosts, OnlyATableThatCannotBeReadIsAFailedExpectation) {
  const auto complaint = [&] {
    testing::internal::CaptureStderr();
    table.LoadNamePropertiesMap(directory);
    return testing::internal::GetCapturedStderr();
  };
  EXPECT_EQ(complaint(), "");
  std::filesystem::create_directory(directory + "/smb_name_properties.txt");
  EXPECT_THAT(complaint(), testing::HasSubstr("infile.is_open()"));
}

TEST_F(Hosts, ARefreshReportsOnlyNamesThatMoved) {
  Load("name=10.0.0.7\nname=A\nip_addr=10.0.0.2\nname=B\nip_addr=10.0.0.3\nname=C\n");
  now = SteadyTime(10min);
  // The clock stood at one second during Load, yet a refresh falls due just past ten minutes of
  // clock time, not ten minutes after loading.
  EXPECT_TRUE(table.Refresh().empty());
  now += 1ms;
  // A answers with its old address, B with a new one, and C gets no output and fails. The name
  // that is an address is not asked for.
  outputs = {{"10.0.0.2 A<00>", 0}, {"10.0.0.4 B<00>", 0}};
  const auto moved = table.Refresh();
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(moved[0].name + " " + moved[0].ip_address, "B 10.0.0.4");
  table.Refresh();
  EXPECT_THAT(calls, testing::ElementsAre("nmblookup A", "nmblookup B", "nmblookup C"));
}

TEST_F(Hosts, FiveFailuresSilenceANameUntilTenSecondsAfterTheFirst) {
  for (int second = 0; second <= 10; ++second, now += 1s) {
    table.ExpireFailures();
    EXPECT_FALSE(table.Lookup("GONE"));
  }
  // Seconds 0 to 4 use up the five tries. At 10 the first failure is exactly ten seconds old,
  // which is not yet enough; the loop leaves the clock at 11.
  EXPECT_EQ(calls.size(), 5u);
  table.ExpireFailures();
  table.Lookup("GONE");
  EXPECT_EQ(calls.size(), 6u);
}

TEST_F(Hosts, OnlyAListingThatWorkedIsRecorded) {
  const CommandResult no_smb1{"protocol negotiation failed: NT_STATUS_CONNECTION_RESET\n", 1};
  // In order: shares despite a failing exit status, a second try with a newer protocol, both tries
  // refused, access denied after a share line, a failed connection, and a tool without an exit
  // status.
  const struct {
    std::deque<CommandResult> outputs;
    ActionResult answer;
    const char* protocol;
  } cases[] = {
      {{{"Disk|a|x|y\nDisk|IPC$|\nPrinter|laser|\nDisk|b|\n", 1}}, {kSuccess, "a:b"}, "1.0"},
      {{no_smb1, {"Disk|ADMIN$|\n", 0}}, {kSuccess, ""}, "2.1"},
      {{no_smb1, no_smb1}, {kNegotiationFailed}, ""},
      {{{"Disk|a|\nNT_STATUS_ACCESS_DENIED\n", 0}}, {kAccessDenied}, ""},
      {{{"Connection to H failed\n", 1}}, {kFailure}, ""},
      {{{"", std::nullopt}}, {kFailure}, ""},
  };
  Load("");
  for (const auto& each : cases) {
    outputs = each.outputs;
    EXPECT_EQ(table.ListShares({"H", "ann", "secret", "Disk"}), each.answer) << each.outputs[0].output;
    EXPECT_EQ(table.Property("H", "protocol").text, each.protocol);
    table.Remove("H");
  }
}

TEST_F(Hosts, TheMacAddressIsAskedForInTheAddressFamily) {
  const struct {
    const char* address;
    const char* command;
  } cases[] = {
      {"10.77.0.1", "nmap -sn 10.77.0.1"},
      {"fd77::1", "nmap -6 -sn fd77::1"},
      {"fe80::77:ff:fe00:1", "nmap -6 -sn fe80::77:ff:fe00:1"},
  };
  for (const auto& each : cases) {
    outputs = {{"Host is up.\nMAC Address: 02:77:00:00:00:01 (Unknown)\n", 0}};
    EXPECT_EQ(IPToMacAddr(*this, each.address), (ActionResult{kSuccess, "02:77:00:00:00:01"}));
    EXPECT_THAT(std::exchange(calls, {}), testing::ElementsAre(each.command));
  }
}

TEST_F(Hosts, NoValueBecomesAnOptionALineOrANetwork) {
  EXPECT_FALSE(table.Lookup("--debuglevel=9"));
  EXPECT_FALSE(ProcessNMBReverseLookup(*this, "-h"));
  SendWakeOnLan(*this, "eno0", "-b");
  // Two networks, an address with a zone, an option, and an address with an option behind it.
  for (const char* target : {"10.0.0.0/8", "fd77::/64", "fe80::1%eno0", "-6", "::1 -iL/etc/passwd"})
    EXPECT_EQ(IPToMacAddr(*this, target).status, kFailure) << target;
  EXPECT_EQ(table.ListShares({"-M", "", "", "Disk"}).status, kFailure);
  EXPECT_EQ(table.ListShares({"H\nname=X", "", "", "Disk"}).status, kInvalidArgument);
  EXPECT_EQ(table.ListShares({"H", "ann", "x\ndomain=y", "Disk"}).status, kInvalidArgument);
  EXPECT_THAT(calls, testing::IsEmpty());
}

}  // namespace
}  // namespace orvik
