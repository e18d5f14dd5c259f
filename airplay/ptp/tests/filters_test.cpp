/*
 * Checks the parts that decide what a port believes, each on its own and without a network: which
 * samples count, how phase and ratio are smoothed, which master is chosen and how addresses
 * compare. Times are plain numbers handed in by the test, so nothing here waits. The tests of the
 * master table first crowd it with one-off identities, since the choice must hold when records
 * have to make room for others.
 */
#include <gtest/gtest.h>

#include "airplay/ptp/network_port.h"

namespace airplay::ptp {
namespace {

using namespace std::chrono_literals;

// The link delay comes out as `delay` whatever the two clocks say, and both midpoints lie `delay`
// after `local` and `remote`. With equal delays, the steps between calls are therefore exactly the
// deltas that the rate check sees.
DelayExchange ExchangeAt(double local, double remote, double delay = 1e6) {
  return {remote, local + delay, local + delay, remote + 2 * delay, {}};
}

TEST(SampleGate, SkipsTheWarmUpSlowLinksAndJumpsUntilTheyPersist) {
  SampleGate gate;
  EXPECT_FALSE(gate.Admit(ExchangeAt(0, 0)));
  // One nanosecond over the limit, so it does not count as warm-up, and the next exchange is still
  // the second of the two.
  EXPECT_FALSE(gate.Admit(ExchangeAt(1e9, 1e9, 80'000'001)));
  EXPECT_FALSE(gate.Admit(ExchangeAt(2e9, 2e9)));
  EXPECT_EQ(gate.Admit(ExchangeAt(3e9, 3e9, 80e6)), 80e6);
  // The midpoints move by 921 ms locally and 930 ms at the master, because the delay also fell
  // from 80 ms to 1 ms. 930 less 1 % is 920.7, so this just passes.
  EXPECT_TRUE(gate.Admit(ExchangeAt(4e9, 4.009e9)));
  // Master time now gains about 10 % in each step. Six misfits are refused while the count goes
  // from 0 to 5, and the seventh is let through.
  for (int i = 1; i <= 7; ++i)
    EXPECT_EQ(gate.Admit(ExchangeAt(4e9 + i * 1e9, 4e9 + i * 1.1e9)).has_value(), i == 7);
}

TEST(ClockCtx, ThePhaseIsAMedianThatNeedsAgreementOrFiveSamples) {
  ClockCtx clock(1, 248, 248);
  EXPECT_FALSE(clock.ProcessMasterClockOffset(10));
  EXPECT_EQ(clock.ProcessMasterClockOffset(20), 20);
  clock.UpdateFollowUpTx();
  // The four are too far apart to agree. The fifth sample settles it: the median of 10, 20, 30, 40
  // and 1000 ms is 30 ms, where a mean would give 220 ms.
  for (const double phase : {10e6, 1000e6, 20e6, 40e6}) EXPECT_FALSE(clock.ProcessMasterClockOffset(phase));
  EXPECT_EQ(clock.ProcessMasterClockOffset(30e6), 30e6);
}

TEST(ClockCtx, TheRatioStartsAfreshWhenMasterTimeGoesBack) {
  ClockCtx clock(1, 248, 248);
  EXPECT_EQ(clock.CalcMasterToLocalRatio(100, 0), 1);
  // Master time moved by 200 while local time moved by 100.
  EXPECT_EQ(clock.CalcMasterToLocalRatio(300, 100), 2);
  EXPECT_FALSE(clock.CalcMasterToLocalRatio(50, 200));
  // Measured from the refused pair the ratio would be 900 / 100 = 9, and from the pair before it
  // 650 / 200 = 3.25. The neutral 1 shows that neither is used.
  EXPECT_EQ(clock.CalcMasterToLocalRatio(950, 300), 1);
}

TEST(TimeSnapshot, AveragesTheRatioAndIgnoresAnAbsurdOne) {
  TimeSnapshot snapshot;
  snapshot.Update({.masterToLocalRatio = 1.64});
  snapshot.Update({.masterToLocalRatio = 5});
  // One sixty-fourth of the step from 1 to 1.64 is 0.01. Averaged in the same way, the 5 would
  // have added about 0.06 more.
  EXPECT_DOUBLE_EQ(snapshot.Refresh().masterToLocalRatio, 1.01);
}

TEST(ForeignClock, QualifiesWithTwoLikeAnnouncesInsideTheirWindow) {
  ForeignClock record({1, 1});
  EXPECT_TRUE(record.InsertAnnounce({.identity = 1}, -2, 0s));
  EXPECT_TRUE(record.InsertAnnounce({.identity = 1}, 127, 1s));
  EXPECT_FALSE(record.HasEnoughMessages()) << "the first has expired";
  EXPECT_TRUE(record.InsertAnnounce({.identity = 1}, 0, 1000s));
  EXPECT_FALSE(record.InsertAnnounce({.identity = 1}, 0, 1001s));
  EXPECT_TRUE(record.HasEnoughMessages());
  // Another grandmaster from the same port starts the count again, so the two Announces for
  // identity 1 do not help identity 2.
  EXPECT_TRUE(record.InsertAnnounce({.identity = 2}, 0, 1002s));
  EXPECT_FALSE(record.HasEnoughMessages());
}

TEST(ForeignMasters, AFloodOfIdentitiesKeepsTheTableSmallAndTheBestMasterChosen) {
  ForeignMasters masters;
  LocalTime now = 0s;
  // Returns the grandmaster chosen after this Announce, or 0 while there is none.
  const auto announce = [&](ClockIdentity port, uint8_t priority1, Nanoseconds after) {
    now += after;
    masters.AnnounceReceived({.sourcePortIdentity = {port, 1}}, {.priority1 = priority1, .identity = port},
                             now);
    return masters.selectedDataset() ? masters.selectedDataset()->grandmaster.identity : 0;
  };
  announce(1, 128, 0s);
  ASSERT_EQ(announce(1, 128, 1s), 1u);

  size_t most = 0;
  for (ClockIdentity flood = 100; flood < 10'100; ++flood) {
    // The odd identities have a better priority1 than the master's 128, as lower wins, but each is
    // heard only once and so must not be chosen.
    announce(flood, flood % 2 ? 100 : 250, 1ms);
    if (flood % 1000 == 0) {
      // Comes once per 1000 flood messages of 1 ms, so the master keeps announcing about every
      // second.
      EXPECT_EQ(announce(1, 128, 0s), 1u) << "the selected master stays";
    }
    most = std::max(most, masters.size());
  }
  EXPECT_LE(most, ForeignMasters::kCapacity);

  // A better clock is still heard out, though its two Announces have others between them.
  EXPECT_EQ(announce(2, 100, 1ms), 1u);
  // These ten must not push out the record of clock 2, or its second Announce would count as its
  // first.
  for (ClockIdentity flood = 20'000; flood < 20'010; ++flood) announce(flood, 250, 1ms);
  EXPECT_EQ(announce(2, 100, 1s), 2u);
}

TEST(ForeignMasters, InAFullTableTheBetterOfTwoQualifiedClocksIsChosenInEitherOrder) {
  const Grandmaster base{
      .priority1 = 128, .quality = {248, 0x21, 0x436A}, .priority2 = 128, .identity = 0x10};
  const auto with = [&](auto change) {
    Grandmaster changed = base;
    change(changed);
    return changed;
  };
  struct Candidate {
    Grandmaster announced;
    PortIdentity port;
  };
  const auto numbers = [](const PortIdentity& port) { return std::pair(port.clockId, port.portNumber); };
  // In each the loser has the smaller sender port where it can, so that only the field named decides.
  const struct {
    const char* what;
    Candidate better, worse;
  } cases[] = {
      {"the variance, signed",
       {with([](Grandmaster& g) { g.quality.offsetScaledLogVariance = -1; }), {0x30, 1}},
       {with([](Grandmaster& g) { g.quality.offsetScaledLogVariance = 1; }), {0x20, 1}}},
      {"priority2 before the identity",
       {with([](Grandmaster& g) { g.priority2 = 127, g.identity = 0x11; }), {0x30, 1}},
       {base, {0x20, 1}}},
      {"the identity before the steps removed",
       {with([](Grandmaster& g) { g.stepsRemoved = 3; }), {0x30, 1}},
       {with([](Grandmaster& g) { g.identity = 0x11; }), {0x20, 1}}},
      {"the sender port of one grandmaster", {base, {0x20, 1}}, {base, {0x20, 2}}},
  };
  // Read as unsigned, the variance -1 would be 65535 and lose to 1, so the first case fails if the
  // sign is dropped.
  for (const auto& [what, better, worse] : cases) {
    // The better clock must win both as the one already chosen and as the newcomer.
    for (const bool betterFirst : {true, false}) {
      ForeignMasters masters;
      LocalTime now = 0s;
      const auto announce = [&](const Candidate& candidate) {
        now += 1ms;
        masters.AnnounceReceived({.sourcePortIdentity = candidate.port}, candidate.announced, now);
      };
      // Fills every place with a worse clock heard once, so that both candidates have to displace
      // something.
      for (ClockIdentity flood = 100; flood < 100 + ForeignMasters::kCapacity; ++flood) {
        announce({{.priority1 = 250, .identity = flood}, {flood, 1}});
      }
      for (const Candidate& candidate : betterFirst ? std::array{better, worse} : std::array{worse, better}) {
        // Twice, since a single Announce does not qualify a clock.
        announce(candidate);
        announce(candidate);
      }
      ASSERT_TRUE(masters.selectedDataset()) << what;
      EXPECT_EQ(numbers(masters.selectedDataset()->sender), numbers(better.port))
          << what << (betterFirst ? "" : ", heard second");
      EXPECT_LE(masters.size(), ForeignMasters::kCapacity);
    }
  }
}

TEST(LinkLayerAddress, ReadsEachSpellingOfAHostAsOne) {
  // The second group of a link-local address can carry an embedded scope number, here 4, which is
  // not part of the host's address.
  EXPECT_EQ(LinkLayerAddress::Parse("fe80:4::1")->String(), "fe80::1");
  EXPECT_EQ(LinkLayerAddress::Parse("::ffff:192.168.1.5")->String(), "192.168.1.5");
  EXPECT_EQ(LinkLayerAddress::Parse("::ffff:192.168.1.5"), LinkLayerAddress::Parse("192.168.1.5"));
  EXPECT_FALSE(LinkLayerAddress::Parse("abc"));
}

}  // namespace
}  // namespace airplay::ptp
