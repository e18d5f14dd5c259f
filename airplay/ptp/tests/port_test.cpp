/*
 * Runs whole ports against each other in simulated time and looks at their state, their published
 * time data and the bytes they send. TwoPorts moves both clocks in steps of 1 ms and carries the
 * messages across; Answers instead hands the second port a single message and collects its
 * replies. The ports start out a day apart, so a phase that was really learnt cannot be mistaken
 * for the 0 of a port that follows nobody. What a test does first stays in effect, as the roles
 * depend on what was heard before.
 */
#include <gmock/gmock.h>

#include "airplay/ptp/log.h"
#include "airplay/ptp/tests/fake_network.h"
#include "airplay/support/log/log.h"

namespace airplay::ptp {
namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::IsEmpty;

// The MAC address of host 1, 00:11:22:33:44:01, with FFFE put in its middle. Host 2 differs only
// in the last byte, so its identity is this plus one.
constexpr ClockIdentity kFirstClock = 0x001122FFFE334401;
// Both the travel time of a message and the step of Run.
constexpr Nanoseconds kCable = 1ms;

// Every line is formatted, and the log's thread has ended before the program does.
class VerboseLog : public testing::Environment {
  void SetUp() override {
    LogControl("Ptp:level=off");
    ptpLogConfigure(PTP_LOG_LVL_VERBOSE);
  }
  void TearDown() override { ptpLogDeinit(); }
};
// GoogleTest takes ownership of the environment and deletes it. The pointer only gives the
// registration a place to run before main.
const testing::Environment* const kLog = testing::AddGlobalTestEnvironment(new VerboseLog);

// Two ports on a cable. The first has the better clock, and a time a day ahead of the second's.
class TwoPorts : public testing::Test {
 protected:
  TwoPorts() {
    first.port.link().AddUnicastSendNode("10.0.0.2");
    second.port.link().AddUnicastSendNode("10.0.0.1");
  }

  void Run(Nanoseconds time, bool connected = true) {
    for (; time > 0ns; time -= kCable) {
      // Taken before the clocks move and delivered afterwards, so each message arrives one step
      // after it was sent. Replies made during delivery wait for the next round in the same way.
      auto toSecond = first.TakeSent(), toFirst = second.TakeSent();
      first.Advance(kCable);
      second.Advance(kCable);
      // The messages are already taken, so they are lost and not merely late.
      if (!connected) continue;
      // Puts a Follow_Up ahead of the Sync it belongs to when both were sent in one step.
      if (reorder) std::ranges::reverse(toSecond);
      for (const auto& sent : toSecond) second.port.ProcessMessage(first.address, sent.bytes, second.now);
      for (const auto& sent : toFirst) first.port.ProcessMessage(second.address, sent.bytes, first.now);
    }
  }

  // The types of what the second port sends in answer to a message from the first's address.
  std::vector<int> Answers(const Message& message, size_t cut = 0) {
    MessageBuffer buffer;
    const ByteView bytes = Serialize(message, buffer);
    // Throws away what was sent earlier, so that only answers are counted.
    second.TakeSent();
    second.port.ProcessMessage(first.address, bytes.first(bytes.size() - cut), second.now);
    std::vector<int> types;
    // The low half of the first byte is the message type.
    for (const auto& sent : second.TakeSent()) types.push_back(sent.bytes[0] & 0x0F);
    return types;
  }

  bool reorder = false;
  FakeHost first{1, 240, 24h + 10s};
  FakeHost second{2, 250, 10s};
};

TEST_F(TwoPorts, TheWorseClockLearnsTheBetterOnesTime) {
  for (const bool followUpFirst : {false, true}) {
    reorder = followUpFirst;
    Run(3s);
    const PtpTimeData data = second.snapshot.Refresh();
    EXPECT_EQ(first.port.state(), ePortStateMaster);
    EXPECT_EQ(data.portState, ePortStateSlave);
    EXPECT_EQ(data.masterClockId, kFirstClock);
    // Takes master time to local time: the first clock is 86,400 s ahead, hence the minus sign.
    EXPECT_NEAR(data.masterToLocalPhase, -86'400e9, 1);
    // Syncs go out every 125 ms and travel for 1 ms, so the latest one must have been used.
    EXPECT_NEAR(data.syncArrivalTime, second.now.count(), 130e6);
  }
}

TEST_F(TwoPorts, OneAnnounceIsNotEnoughAndSilenceGivesTheRoleBack) {
  // Announces come once a second, so only one has been heard by now.
  Run(900ms);
  EXPECT_EQ(second.port.state(), ePortStateMaster);
  Run(2s);
  ASSERT_EQ(second.port.state(), ePortStateSlave);
  Run(1100ms, false);
  EXPECT_EQ(second.port.state(), ePortStateMaster);
  // Without a master the port names its own clock and, below, a phase of 0.
  EXPECT_EQ(second.snapshot.Refresh().masterClockId, kFirstClock + 1);
  EXPECT_EQ(second.snapshot.Refresh().masterToLocalPhase, 0);
}

TEST_F(TwoPorts, AHostThatIsNoPeerIsNotHeard) {
  second.port.link().DeleteUnicastSendNode("10.0.0.1");
  Run(3s);
  EXPECT_EQ(second.port.state(), ePortStateMaster);
}

TEST_F(TwoPorts, EachRoleAnswersOnlyItsOwnMessages) {
  // Sequence number 900 is far beyond what the first port reaches in two seconds, so the Sync
  // below is not taken for one already seen.
  const MsgCommon master{.sourcePortIdentity = {kFirstClock, 1}, .sequenceId = 900};
  const MsgCommon stranger{.sourcePortIdentity = {7, 1}, .sequenceId = 900};
  EXPECT_THAT(Answers({master, MsgDelayReq{}}), ElementsAre(PTP_DELAY_RESP_MESSAGE));
  EXPECT_THAT(Answers({master, MsgDelayReq{}}, 1), IsEmpty());
  // A Delay_Req has 44 bytes, so 33 are left, one short of the common header.
  EXPECT_THAT(Answers({master, MsgDelayReq{}}, 11), IsEmpty());

  // From here the second port is a slave of the first, and must no longer answer as a master.
  Run(2s);
  EXPECT_THAT(Answers({master, MsgDelayReq{}}), IsEmpty());
  EXPECT_THAT(Answers({stranger, MsgSync{}}), IsEmpty());
  EXPECT_THAT(Answers({stranger, MsgFollowUp{}}), IsEmpty());
  EXPECT_THAT(Answers({master, MsgFollowUp{}}), IsEmpty());
  EXPECT_THAT(Answers({master, MsgSync{}}), ElementsAre(PTP_DELAY_REQ_MESSAGE));
  // The same sequence number again must not start a second exchange.
  EXPECT_THAT(Answers({master, MsgSync{}}), IsEmpty()) << "a repeated Sync";
}

TEST_F(TwoPorts, AMasterSendsTheseBytes) {
  first.Advance(499ms);
  const auto early = first.TakeSent();
  first.Advance(1ms);
  const auto syncs = first.TakeSent();
  ASSERT_EQ(early.size(), 2u) << "three sync periods pass in silence";
  ASSERT_EQ(syncs.size(), 2u);

  const auto hex = [](std::string text) { return std::erase(text, ' '), text; };
  // The header from the domain to the sequence number. Type and length stand before it, the
  // control byte and the log interval after it; an interval of fd is -3, or 125 ms.
  const std::string common = "0000 0600 0000000000000000 00000000 001122fffe334401 8000 0000";
  // Six bytes of seconds and four of nanoseconds: 0x1518a is 86,410, a day and 10 s, and
  // 0x1dcd6500 is 500,000,000, the half second advanced.
  const std::string time = "00000001518a 1dcd6500";
  EXPECT_EQ(orvik::ToHex(early[0].bytes), hex("1b02 004c" + common +
                                              "05 00 00000000000000000000 0000 00 f0 f8fe436a f8"
                                              "001122fffe334401 0000 a0 0008 0008 001122fffe334401"));
  EXPECT_EQ(orvik::ToHex(early[1].bytes),
            hex("1c02 003c" + common + "05 7f 00000000000000000000 0003 000c 0080c2 000002 00fd80 03 0000"));
  EXPECT_EQ(orvik::ToHex(syncs[0].bytes), hex("1002 002c" + common + "00 fd" + time));
  EXPECT_EQ(orvik::ToHex(syncs[1].bytes),
            hex("1802 004c" + common + "02 fd" + time +
                "0003 001c 0080c2 000001 00000000 0001 000000000000000000000000 00000000"));
}

TEST_F(TwoPorts, APeerThatAnnouncesEndlessNewIdentitiesIsRememberedOnlyInPartAndTheMasterKept) {
  Run(3s);
  const uint32_t synchronisations = second.snapshot.Refresh().syncCount;
  size_t mostMasters = 0, mostAddresses = 0;
  MessageBuffer buffer;
  for (uint16_t i = 0; i < 10'000; ++i) {
    // Each is heard once, so none qualifies, not even those that would be better than the master.
    const Grandmaster announced{.priority1 = uint8_t(i % 2 ? 100 : 250),
                                .identity = 0x7700'0000'0000'0000u + i};
    const MsgCommon header{.sourcePortIdentity = {announced.identity, 1}, .sequenceId = i};
    // Sent from the address of a listed peer, so the port cannot turn them away by their sender.
    second.port.ProcessMessage(
        first.address, Serialize({header, MsgAnnounce{.grandmaster = announced}}, buffer), second.now);
    // Happens 2000 times, so 2 s pass and about 16 real Syncs arrive amid the flood; the check for
    // 12 leaves some slack.
    if (i % 5 == 0) Run(1ms);
    mostMasters = std::max(mostMasters, second.port.foreignMasterCount());
    mostAddresses = std::max(mostAddresses, second.port.learntAddressCount());
  }
  EXPECT_LE(mostMasters, ForeignMasters::kCapacity);
  EXPECT_LE(mostAddresses, PortAddressMap::kCapacity);
  const PtpTimeData data = second.snapshot.Refresh();
  EXPECT_EQ(second.port.state(), ePortStateSlave);
  EXPECT_EQ(data.masterClockId, kFirstClock);
  EXPECT_GE(data.syncCount, synchronisations + 12) << "two seconds of the master's Syncs were used";
}

TEST(NetworkPort, WithTheLowestPriorityItNeverTakesOver) {
  FakeHost host(1, NetworkPort::kSlaveOnlyPriority, 1s);
  // Jumps from timer to timer, so the ten minutes cost no real waiting.
  host.Advance(10min);
  EXPECT_EQ(host.port.state(), ePortStateSlave);
  // An identity of 0 means that no master is known.
  EXPECT_EQ(host.snapshot.Refresh().masterClockId, 0u);
}

}  // namespace
}  // namespace airplay::ptp
