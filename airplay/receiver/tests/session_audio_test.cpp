// A stream from packets to PCM, on a clock that the tests move.

#include "airplay/receiver/stream/session_audio.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <numeric>
#include <random>

#include "airplay/receiver/tests/fakes.h"

namespace airplay {
namespace {

using testing::Each;
using testing::ElementsAre;
using testing::IsEmpty;
using Numbers = std::vector<int64_t>;

constexpr uint32_t kRate = 44100;
constexpr uint32_t kFrames = 352;
constexpr int64_t kSilence = -1;
constexpr uint64_t kMillisecond = 1'000'000;
constexpr uint16_t kSenderPort = 6000;
constexpr uint16_t kOtherPort = 6010;

Numbers Range(int64_t first, size_t count) {
  Numbers numbers(count);
  std::iota(numbers.begin(), numbers.end(), first);
  return numbers;
}

// Packet n holds the frames from n * kFrames on, each of which tells its own number. The stream's sequence
// numbers and RTP times both wrap early on.
class SessionAudioTest : public testing::Test {
 protected:
  void Open(AirPlayStreamType type, size_t poolSize = 1 << 20) {
    parameters_ = {.type = type, .compressionType = AirPlayCompressionType::kPCM, .poolSize = poolSize};
    ASSERT_EQ(audio_.Open(parameters_, nullptr, clock_), kNoErr);
  }

  uint32_t Seq(int packet) const {
    return (0xFFFFFE + packet) & (parameters_.buffered() ? 0xFFFFFF : 0xFFFF);
  }
  static uint32_t Ts(int64_t frame) { return static_cast<uint32_t>(frame - 1000); }
  AirPlayFlushPoint Point(int packet) const { return {Seq(packet), Ts(packet * kFrames)}; }
  uint64_t Now() const { return skipped_ + uint64_t{sampleTime_} * 1'000'000'000 / kRate; }

  PacketIntake::Result Send(int packet, bool resent = false, uint16_t port = kSenderPort) {
    Bytes payload;
    auto writer = orvik::ByteWriter::Appending(payload);
    for (uint32_t frame = packet * kFrames; frame < (packet + 1) * kFrames; ++frame) {
      writer.Big<uint32_t>(steady_ ? 0x27102710 : frame + 1);
    }
    return audio_.ReceivePacket(MakeRTPPacket(Seq(packet), Ts(packet * kFrames), payload), resent, Now(),
                                port);
  }

  // A packet that is none of the stream's, though it may look so.
  OSStatus SendJunk(uint32_t seq, uint16_t port, bool resent = false, std::optional<uint32_t> at = {}) {
    const uint32_t ts = at.value_or(0x12345678 + seq * kFrames);
    return audio_.ReceivePacket(MakeRTPPacket(seq, ts, Bytes(4 * kFrames, 0x55)), resent, Now(), port).status;
  }

  void SendAll(int first, int end) {
    for (int packet = first; packet < end; ++packet) ASSERT_EQ(Send(packet).status, kNoErr) << packet;
  }

  std::vector<int> Requested(const PacketIntake::Result& result) const {
    std::vector<int> packets;
    for (const uint16_t seq : result.requests.seqs()) packets.push_back(static_cast<uint16_t>(seq - Seq(0)));
    return packets;
  }

  // Both say that `frame` is heard now. Half a frame is added so that rounding cannot tip it over.
  AirTunesTime JustNow() const { return clock_->UpTicksToNetworkTime(Now() - 500'000'000 / kRate); }
  void Anchor(int64_t frame, uint32_t rate = 1) { audio_.SetAnchor({rate, Ts(frame), JustNow()}, Now()); }
  void Announce(int64_t frame, bool marker = false) {
    audio_.Announce({marker, Ts(frame), JustNow().ToNTP() + (uint64_t{kNTPvsUnixSeconds} << 32), Ts(frame)});
  }

  Numbers Read(uint32_t frames) {
    Bytes pcm(frames * 4, 0xAA);
    EXPECT_EQ(audio_.Read({sampleTime_, Now(), pcm, pcm.size()}, Now()).length, pcm.size());
    sampleTime_ += frames;
    Numbers numbers;
    for (orvik::ByteReader reader(pcm); !reader.empty();) {
      const int64_t left = reader.Little<uint16_t>();
      numbers.push_back((left << 16 | reader.Little<uint16_t>()) - 1);
    }
    return numbers;
  }

  StreamStatistics Statistics() const { return audio_.snapshot().statistics; }

  const std::shared_ptr<FakeClock> clock_ = std::make_shared<FakeClock>();
  StreamParameters parameters_;
  SessionAudio audio_;
  uint32_t sampleTime_ = 0;
  uint64_t skipped_ = 1000 * kMillisecond;  // Time that has passed without the output's count moving.
  bool steady_ = false;                     // Send a constant level instead of numbers.
};

TEST_F(SessionAudioTest, WaitsForAnAnnouncementAndThenPlaysAfterTheLatency) {
  Open(AirPlayStreamType::kRealtimeAudio);
  audio_.SetLatencyOffset(100);
  SendAll(0, 6);
  EXPECT_THAT(Read(500), Each(kSilence));
  Announce(0);
  EXPECT_THAT(Read(100), Each(kSilence));
  EXPECT_EQ(Read(1000), Range(0, 1000));
  EXPECT_EQ(Read(1000), Range(1000, 1000));
  EXPECT_EQ(Statistics().glitchTotal, 0);
}

TEST_F(SessionAudioTest, AsksForLostPacketsAcrossTheWrapUntilTheyCome) {
  Open(AirPlayStreamType::kRealtimeAudio);
  Send(0);
  EXPECT_THAT(Requested(Send(6)), ElementsAre(1, 2, 3));
  EXPECT_THAT(Requested(Send(7)), ElementsAre(4, 5));
  EXPECT_THAT(Requested(Send(2, true)), IsEmpty());
  Send(1);  // Merely late.
  skipped_ += 100 * kMillisecond;
  EXPECT_THAT(Requested(Send(8)), ElementsAre(3, 4, 5));
  for (const int packet : {5, 3, 4}) EXPECT_EQ(Send(packet, true).status, kNoErr);
  EXPECT_EQ(Send(4, true).status, kDuplicateErr);
  EXPECT_EQ(Send(8 - 600).status, kDuplicateErr);

  Announce(0);
  EXPECT_EQ(Read(9 * kFrames), Range(0, 9 * kFrames));
  EXPECT_EQ(Statistics().audio.lostPackets, 5u);
  EXPECT_EQ(Statistics().audio.unrecoveredPackets, 0u);
}

TEST_F(SessionAudioTest, GivesUpOnBurstsAndOnWhatTheSenderNoLongerHas) {
  Open(AirPlayStreamType::kRealtimeAudio);
  Send(0);
  EXPECT_THAT(Requested(Send(129)), ElementsAre(1, 2, 3));
  audio_.AbortFutileRetransmits(static_cast<uint16_t>(Seq(126)), Now());
  EXPECT_THAT(Requested(Send(130)), ElementsAre(127, 128));
  skipped_ += 100 * kMillisecond;
  EXPECT_THAT(Requested(Send(260)), IsEmpty());
  EXPECT_EQ(Statistics().bigLossCount, 1u);
}

// One datagram far from the stream's sequence used to become the duplicate filter's newest, so that all
// the stream's own packets after it were taken for duplicates.
TEST_F(SessionAudioTest, StraysMoveNothingOfTheStream) {
  struct Case {
    const char* what;
    uint32_t seq;
    uint16_t port;
    bool resent;
  };
  const Case cases[] = {
      {"far ahead, from another port", 30000, kOtherPort, false},
      {"far ahead, from the sender's port", 30000, kSenderPort, false},
      {"near, from another port", Seq(4), kOtherPort, false},
      {"far behind, from the sender's port", Seq(-700) & 0xFFFF, kSenderPort, false},
      {"far ahead, resent", 30000, kSenderPort, true},
  };
  for (const Case& stray : cases) {
    SCOPED_TRACE(stray.what);
    Open(AirPlayStreamType::kRealtimeAudio);
    sampleTime_ = 0;
    Send(0);
    Send(2);
    EXPECT_NE(SendJunk(stray.seq, stray.port, stray.resent), kNoErr);
    Send(1, true);
    SendAll(3, 6);
    EXPECT_EQ(Statistics().audio.lostPackets, 1u);
    Announce(0);
    EXPECT_EQ(Read(6 * kFrames), Range(0, 6 * kFrames));
  }
  EXPECT_EQ(Statistics().strayPackets, std::size(cases));
}

TEST_F(SessionAudioTest, AStrayBeforeTheFirstPacketIsDisowned) {
  for (const bool strayFirst : {true, false}) {
    SCOPED_TRACE(strayFirst ? "before the first packet" : "after it");
    Open(AirPlayStreamType::kRealtimeAudio);
    sampleTime_ = 0;
    if (strayFirst) {
      EXPECT_EQ(SendJunk(30000, kOtherPort), kNoErr);
    }
    Send(0);
    if (!strayFirst) {
      EXPECT_EQ(SendJunk(30000, kOtherPort), kNoErr);
    }
    EXPECT_THAT(Requested(Send(2)), ElementsAre(1)) << "the loss right after the first packet is noticed";
    Send(1, true);
    SendAll(3, 4);
    EXPECT_EQ(Statistics().audio.lostPackets, 1u);
    EXPECT_EQ(SendJunk(30001, kOtherPort), kUnexpectedErr) << "settled by now";
    Announce(0);
    EXPECT_EQ(Read(4 * kFrames), Range(0, 4 * kFrames));
  }
  EXPECT_EQ(Statistics().strayPackets, 4u) << "each let in once, and disowned";
}

// The stream's second packet may lie well past its first when those between are lost.
TEST_F(SessionAudioTest, AStrayBeforeTheFirstPacketDoesNotLockOutAStreamThatLosesPackets) {
  for (const uint16_t strayPort : {kOtherPort, kSenderPort}) {
    SCOPED_TRACE(strayPort == kOtherPort ? "from another port" : "from the sender's port");
    Open(AirPlayStreamType::kRealtimeAudio);
    sampleTime_ = 0;
    EXPECT_EQ(SendJunk(30000, strayPort), kNoErr);
    Send(0);
    SendAll(12, 16);
    for (int packet = 1; packet < 12; ++packet) EXPECT_EQ(Send(packet, true).status, kNoErr) << packet;
    Announce(0);
    EXPECT_EQ(Read(16 * kFrames), Range(0, 16 * kFrames));
  }
}

TEST_F(SessionAudioTest, PlaysOnThroughAFloodOfJunkFromAnotherPort) {
  Open(AirPlayStreamType::kRealtimeAudio);
  std::mt19937 random(7);
  constexpr int kPackets = 400;
  for (int packet = 0; packet < kPackets; ++packet) {
    ASSERT_EQ(Send(packet).status, kNoErr) << packet;
    for (int junk = 0; junk < 4; ++junk) {
      const bool rival = packet == 0 && junk == 0;  // Let in until the stream's next packet settles it.
      EXPECT_EQ(SendJunk(random() & 0xFFFF, static_cast<uint16_t>(kOtherPort + random() % 2)),
                rival ? kNoErr : kUnexpectedErr);
    }
  }
  Announce(0);
  EXPECT_EQ(Read(kPackets * kFrames), Range(0, kPackets * kFrames));
  EXPECT_EQ(Statistics().strayPackets, 4u * kPackets);
}

// Three consecutive sequence numbers from another port of the sender's host are easily made; they must not
// take a stream that is playing, nor may a packet a stream-interval keep it.
TEST_F(SessionAudioTest, AnotherPortCannotTakeAStreamThatIsPlaying) {
  Open(AirPlayStreamType::kRealtimeAudio);
  SendAll(0, 10);
  constexpr uint16_t kForged = 30000;
  for (uint16_t seq = kForged; seq < kForged + 3; ++seq) EXPECT_EQ(SendJunk(seq, kOtherPort), kUnexpectedErr);
  for (int packet = 10; packet < 40; ++packet) {
    skipped_ += 8 * kMillisecond;
    ASSERT_EQ(Send(packet).status, kNoErr) << packet;
    EXPECT_EQ(SendJunk(kForged + packet, kOtherPort), kUnexpectedErr) << packet;
  }
  sampleTime_ = 0;
  Announce(0);
  EXPECT_EQ(Read(40 * kFrames), Range(0, 40 * kFrames));
  EXPECT_EQ(Statistics().strayPackets, 33u);
}

// Before the stream's first packet nothing tells it from a run of strays, which may then hold the gate.
TEST_F(SessionAudioTest, ARunOfStraysBeforeTheFirstPacketCannotKeepTheStreamOut) {
  Open(AirPlayStreamType::kRealtimeAudio);
  for (uint16_t seq = 30000; seq < 30003; ++seq) SendJunk(seq, kOtherPort);
  for (int packet = 0; packet < 40; ++packet) {
    skipped_ += 8 * kMillisecond;
    EXPECT_EQ(Send(packet).status, packet < 2 ? kUnexpectedErr : kNoErr) << packet;
    if (packet % 12 == 11) {
      for (uint16_t seq = 30003 + packet; seq < 30006 + packet; ++seq) {
        EXPECT_EQ(SendJunk(seq, kOtherPort), kUnexpectedErr);
      }
    }
  }
  sampleTime_ = 0;
  Announce(2 * kFrames);
  EXPECT_EQ(Read(38 * kFrames), Range(2 * kFrames, 38 * kFrames));
}

// A run of packets in a row from another port of the sender's host costs a forger nothing. Once the sender
// has said where its stream goes on, such a run is a stray from its first packet, however quiet the stream
// is.
TEST_F(SessionAudioTest, ARunThatDoesNotContinueWhatTheSenderSaidIsAStrayFromItsFirstPacket) {
  enum class Said { kRecord, kSync, kFlushAndPause };
  for (const Said said : {Said::kRecord, Said::kSync, Said::kFlushAndPause}) {
    SCOPED_TRACE(static_cast<int>(said));
    Open(AirPlayStreamType::kRealtimeAudio);
    sampleTime_ = 0;
    int first = 0;
    if (said == Said::kRecord) audio_.ExpectStart(Point(0));
    if (said == Said::kSync) Announce(0);
    if (said == Said::kFlushAndPause) {
      SendAll(0, 10);
      first = 20;
      audio_.Flush(std::nullopt, Point(first));
      skipped_ += 2000 * kMillisecond;
    }
    uint16_t run = 30000;
    for (int junk = 0; junk < 8; ++junk) EXPECT_EQ(SendJunk(run++, kOtherPort), kUnexpectedErr);
    for (int packet = first; packet < first + 40; ++packet) {
      skipped_ += 8 * kMillisecond;
      ASSERT_EQ(Send(packet).status, kNoErr) << packet;
      if (packet % 4 == 0) {
        EXPECT_EQ(SendJunk(run++, kOtherPort), kUnexpectedErr) << packet;
      }
    }
    Announce(first * kFrames);
    EXPECT_EQ(Read(40 * kFrames), Range(first * kFrames, 40 * kFrames));
  }
}

// A sender's RECORD may name a sequence number that its packets do not start at; once it syncs, it plays,
// and a run from another port off its timeline stays a stray.
TEST_F(SessionAudioTest, ASenderWhoseRecordNamesAnotherSequencePlaysOnceItSyncs) {
  Open(AirPlayStreamType::kRealtimeAudio);
  sampleTime_ = 0;
  audio_.ExpectStart({Seq(1000), Ts(0)});
  EXPECT_EQ(Send(0).status, kUnexpectedErr);
  Announce(0);
  uint16_t run = 30000;
  for (int packet = 0; packet < 40; ++packet) {
    skipped_ += 8 * kMillisecond;
    ASSERT_EQ(Send(packet).status, kNoErr) << packet;
    EXPECT_EQ(SendJunk(run++, kOtherPort), kUnexpectedErr) << packet;
  }
  Announce(0);
  EXPECT_EQ(Read(40 * kFrames), Range(0, 40 * kFrames));
}

// Strays that came before the sender had said anything may have taken the gate; the sender's sync tells.
TEST_F(SessionAudioTest, StraysThatTookTheStreamFirstGiveWayToTheSendersTimeline) {
  Open(AirPlayStreamType::kRealtimeAudio);
  uint16_t run = 30000;
  for (int junk = 0; junk < 8; ++junk) EXPECT_EQ(SendJunk(run++, kOtherPort), kNoErr);
  Announce(0);
  for (int packet = 0; packet < 40; ++packet) {
    skipped_ += 8 * kMillisecond;
    EXPECT_EQ(Send(packet).status, kNoErr) << packet;
    EXPECT_EQ(SendJunk(run++, kOtherPort), kUnexpectedErr) << packet;
  }
  sampleTime_ = 0;
  Announce(0);
  EXPECT_EQ(Read(40 * kFrames), Range(0, 40 * kFrames));
}

// A sender that names no first packet and syncs only after its first packets, while a run from another port
// of its host holds the gate: what it sent meanwhile waits for its sync, and a RECORD that names where its
// stream goes on lets it go. At most 256 wait, the newest. What came from its port off the sender's timeline
// stays a stray: off the one that the sync gives, or off the one that its stream's packets then move it to.
TEST_F(SessionAudioTest, WhatASenderSentWhileARunHeldTheGateIsPlayedOnceItSyncs) {
  struct Case {
    const char* what;
    int held;
    bool record;
    int firstHeard;
    int offTimeline = 0;
    // The frame of the first of those, on the timeline that the sync gives but not by the time the stream
    // has moved on; else far away.
    std::optional<int64_t> offTimelineFrom;
  };
  constexpr int64_t kReach = 8 * kRate;
  const Case cases[] = {
      {"a sync", 125, false, 0},
      {"more than are kept", 300, false, 300 - 256},
      {"RECORD's RTP-Info", 125, true, 125},
      {"a sync, after junk from the sender's port", 125, false, 0, 4},
      {"a sync, after the sender's port sent what its stream leaves behind", 125, false, 0, 4, 1000 - kReach},
  };
  for (const Case& then : cases) {
    SCOPED_TRACE(then.what);
    Open(AirPlayStreamType::kRealtimeAudio);
    sampleTime_ = 0;
    const uint32_t straysBefore = Statistics().strayPackets;
    uint16_t run = 30000;
    for (int junk = 0; junk < 8; ++junk) EXPECT_EQ(SendJunk(run++, kOtherPort), kNoErr);
    for (int junk = 0; junk < then.offTimeline; ++junk) {
      std::optional<uint32_t> at;
      if (then.offTimelineFrom) at = Ts(*then.offTimelineFrom + junk * kFrames);
      EXPECT_EQ(SendJunk(Seq(junk - 20), kSenderPort, false, at), kUnexpectedErr) << junk;
    }
    for (int packet = 0; packet < then.held; ++packet) {
      skipped_ += 8 * kMillisecond;
      ASSERT_EQ(Send(packet).status, kUnexpectedErr) << packet;
      if (packet % 4 == 0) {
        EXPECT_EQ(SendJunk(run++, kOtherPort), kNoErr) << packet;
      }
    }
    if (then.record) audio_.ExpectStart(Point(then.held));
    Announce(0);
    EXPECT_EQ(Send(then.held).status, kNoErr);
    EXPECT_EQ(Statistics().strayPackets - straysBefore,
              static_cast<uint32_t>(then.firstHeard + then.offTimeline));
    const uint32_t silent = then.firstHeard * kFrames;
    Numbers expected(silent, kSilence);
    const Numbers heard = Range(silent, (then.held + 1) * kFrames - silent);
    expected.insert(expected.end(), heard.begin(), heard.end());
    EXPECT_EQ(Read((then.held + 1) * kFrames), expected);
  }
}

TEST_F(SessionAudioTest, ANewPortIsFollowedOnlyWhereItKeepsToTheSendersTimeline) {
  for (const int moved : {3, 3000}) {
    SCOPED_TRACE(moved);
    const bool keeps = moved == 3;  // The other lies 3000 packets, 24 s, away.
    Open(AirPlayStreamType::kRealtimeAudio);
    sampleTime_ = 0;
    SendAll(0, 3);
    Announce(0);
    skipped_ += 1000 * kMillisecond;
    for (int packet = moved; packet < moved + 10; ++packet) {
      EXPECT_EQ(Send(packet, false, kOtherPort).status,
                keeps && packet >= moved + 2 ? kNoErr : kUnexpectedErr)
          << packet;
    }
    if (keeps) {
      for (const int packet : {moved, moved + 1}) EXPECT_EQ(Send(packet, true).status, kNoErr) << "resent";
    } else {
      SendAll(3, 13);
    }
    Announce(0, true);
    EXPECT_EQ(Read(13 * kFrames), Range(0, 13 * kFrames));
  }
}

TEST_F(SessionAudioTest, FollowsASenderThatMovesOnAfterThreePacketsInARow) {
  struct Case {
    const char* what;
    uint16_t port;
    uint64_t quiet;
  };
  const Case cases[] = {
      {"a new sequence from its port", kSenderPort, 0},
      {"a new port, once the old one has fallen quiet", kOtherPort, 1000 * kMillisecond},
  };
  for (const Case& moved : cases) {
    SCOPED_TRACE(moved.what);
    Open(AirPlayStreamType::kRealtimeAudio);
    SendAll(0, 3);
    skipped_ += moved.quiet;
    // Without a flush: the first two are held to be strays, the third is followed.
    for (const int packet : {3000, 3001}) EXPECT_EQ(Send(packet, false, moved.port).status, kUnexpectedErr);
    for (int packet = 3002; packet < 3010; ++packet)
      EXPECT_EQ(Send(packet, false, moved.port).status, kNoErr);
    EXPECT_NE(Send(3, false, kSenderPort).status, kNoErr) << "the old one is left behind";
    Announce(3002 * kFrames);
    EXPECT_EQ(Read(8 * kFrames), Range(3002 * kFrames, 8 * kFrames));
  }
}

TEST_F(SessionAudioTest, AFlushSaysWhereTheSequenceGoesOn) {
  Open(AirPlayStreamType::kRealtimeAudio);
  SendAll(0, 3);
  audio_.Flush(std::nullopt, Point(3000));
  SendAll(3000, 3004);
  Announce(3000 * kFrames);
  EXPECT_EQ(Read(4 * kFrames), Range(3000 * kFrames, 4 * kFrames));
}

TEST_F(SessionAudioTest, ConcealsAGapInPlaceAndDropsWhatComesAfterItsTime) {
  Open(AirPlayStreamType::kRealtimeAudio);
  for (const int packet : {0, 2, 4}) Send(packet);
  Announce(0);
  EXPECT_EQ(Read(kFrames), Range(0, kFrames));
  EXPECT_THAT(Read(kFrames), Each(kSilence));
  EXPECT_EQ(Read(10), Range(2 * kFrames, 10));
  Send(1, true);  // Must not disturb the packet that is half played.
  EXPECT_EQ(Read(kFrames - 10), Range(2 * kFrames + 10, kFrames - 10));
  EXPECT_THAT(Read(100), Each(kSilence));
  Send(3, true);
  EXPECT_EQ(Read(kFrames), Range(3 * kFrames + 100, kFrames));
  EXPECT_EQ(Statistics().audio.unrecoveredPackets, 1u);
}

TEST_F(SessionAudioTest, KeepsTheNewest512RealtimePackets) {
  Open(AirPlayStreamType::kRealtimeAudio);
  SendAll(0, 513);
  Announce(0);
  EXPECT_THAT(Read(kFrames), Each(kSilence));
  EXPECT_EQ(Read(512 * kFrames), Range(kFrames, 512 * kFrames));
}

TEST_F(SessionAudioTest, MakesAnAnnouncedJumpAtItsFirstPacket) {
  Open(AirPlayStreamType::kRealtimeAudio);
  SendAll(0, 2);
  SendAll(100, 102);
  Announce(0);
  Read(kFrames);
  audio_.Announce(
      {true, Ts(99 * kFrames), JustNow().ToNTP() + (uint64_t{kNTPvsUnixSeconds} << 32), Ts(100 * kFrames)});
  EXPECT_EQ(Read(kFrames), Range(kFrames, kFrames));
  EXPECT_EQ(Read(kFrames), Range(100 * kFrames, kFrames));
}

TEST_F(SessionAudioTest, FlushDropsStoredAndLatePacketsAndWaitsForNewTiming) {
  Open(AirPlayStreamType::kRealtimeAudio);
  SendAll(0, 5);
  Announce(0);
  Read(kFrames + 1);
  EXPECT_EQ(audio_.Flush(std::nullopt, Point(10))->lastPlayedTS, Ts(kFrames));
  EXPECT_EQ(Send(5).status, kSkipErr);
  SendAll(10, 12);
  EXPECT_THAT(Read(kFrames), Each(kSilence));
  Announce(9 * kFrames);
  EXPECT_THAT(Read(kFrames), Each(kSilence));
  EXPECT_EQ(Read(kFrames), Range(10 * kFrames, kFrames));
}

TEST_F(SessionAudioTest, RangedFlushRemovesExactlyItsRangeAlsoOfWhatIsYetToCome) {
  Open(AirPlayStreamType::kBufferedAudio);
  SendAll(0, 6);
  audio_.Flush(Point(2), Point(4));
  SendAll(6, 7);
  audio_.Flush(Point(8), Point(9));
  SendAll(7, 8);
  EXPECT_EQ(Send(8).status, kSkipErr);
  SendAll(9, 10);
  Anchor(0);
  for (int packet = 0; packet < 10; ++packet) {
    const bool flushed = packet == 2 || packet == 3 || packet == 8;
    EXPECT_EQ(Read(kFrames), flushed ? Numbers(kFrames, kSilence) : Range(packet * kFrames, kFrames))
        << packet;
  }
}

TEST_F(SessionAudioTest, RateZeroPausesWithoutLosingAudio) {
  Open(AirPlayStreamType::kBufferedAudio);
  SendAll(0, 4);
  Anchor(0);
  Read(500);
  Anchor(0, 0);
  EXPECT_THAT(Read(5000), Each(kSilence));
  Anchor(500);
  EXPECT_EQ(Read(500), Range(500, 500));
}

TEST_F(SessionAudioTest, StaysExactThroughManyRingWrapsWithSeeks) {
  Open(AirPlayStreamType::kBufferedAudio, 40'000);
  int next = 0, playing = 0;
  for (int round = 0; round < 60; ++round) {
    while (Send(next).status == kNoErr) ++next;
    ASSERT_GT(next - playing, 20);
    Anchor(playing * kFrames);
    const uint32_t frames = (3 + round % 11) * kFrames;
    ASSERT_EQ(Read(frames + 7), Range(playing * kFrames, frames + 7)) << round;
    playing += frames / kFrames + 1 + round % 5;
    if (round % 3 == 0) {
      audio_.Flush(Point(playing + 2), Point(next));
      playing = next;
    }
    audio_.Flush(std::nullopt, Point(playing));
  }
}

TEST_F(SessionAudioTest, RebasesOnTheSecondReadingThatIsFarOff) {
  Open(AirPlayStreamType::kBufferedAudio);
  SendAll(0, 400);
  Anchor(0);
  Read(kRate);
  clock_->epoch += 7000.0 / kRate;
  Read(kRate);
  EXPECT_EQ(Statistics().audio.latePackets, 0u);
  EXPECT_EQ(Read(1), Range(2 * kRate + 7000, 1));
}

TEST_F(SessionAudioTest, CarriesOnSeamlesslyUnderANewGrandmaster) {
  Open(AirPlayStreamType::kBufferedAudio);
  SendAll(0, 520);
  Anchor(0);
  Read(kRate);
  clock_->timelineID = 77;
  clock_->epoch = 5'000'000;
  for (int second = 1; second < 4; ++second) EXPECT_EQ(Read(kRate), Range(second * kRate, kRate));
}

// A sender whose first announcement was ahead of its audio: everything it sends comes too late to be
// heard, and its later announcements say so by less than a jump. Rate correction needs audio it can play,
// so only moving the offset at once brings the sound back.
TEST_F(SessionAudioTest, CatchesUpWithASenderWhoseAudioAllCameTooLate) {
  Open(AirPlayStreamType::kRealtimeAudio);
  constexpr uint32_t kPull = 441;
  constexpr int64_t kBehind = 4410;  // 100 ms, well under a jump.
  Announce(0);
  int sent = 0;
  Numbers heard;
  for (int pull = 0; pull < 5 * 100; ++pull) {
    const int64_t truth = sampleTime_ - kBehind;  // The frame that the sender means to be heard now.
    for (; sent * kFrames < truth + 2 * kPull; ++sent) Send(sent);
    if (pull % 100 == 99) Announce(truth);
    heard = Read(kPull);
  }
  EXPECT_EQ(heard, Range(heard.front(), kPull));
  EXPECT_NEAR(static_cast<double>(heard.front()), static_cast<double>(sampleTime_ - kPull - kBehind), kPull);
}

// A small lag again, while the network holds the audio back for a moment each second and then lets it
// through at once: some of it comes too late, the rest is heard. Rate correction has audio to work on, so
// the offset must not jump, but must be steered until the lag is worked off.
TEST_F(SessionAudioTest, LeavesASmallLagToRateCorrectionWhileSomeAudioIsHeard) {
  Open(AirPlayStreamType::kRealtimeAudio);
  constexpr uint32_t kPull = 441;
  constexpr int64_t kBehind = 400;
  Announce(0);
  int sent = 0;
  int32_t moved = 0;
  int32_t mostInASecond = 0;
  for (int pull = 0; pull < 60 * 100; ++pull) {
    const bool held = pull % 100 >= 50 && pull % 100 < 55;
    for (; !held && sent * kFrames < sampleTime_ + 2 * kPull; ++sent) Send(sent);
    if (pull % 100 == 99) {
      Announce(sampleTime_ - kBehind);
      const int32_t now = SampleDifference(audio_.snapshot().rtpOffsetActive, -Ts(0));
      mostInASecond = std::max(mostInASecond, std::abs(now - moved));
      moved = now;
    }
    Read(kPull);
  }
  EXPECT_GE(Statistics().audio.latePackets, 3u);
  EXPECT_LT(mostInASecond, kBehind / 4);
  EXPECT_NEAR(moved, kBehind, kBehind / 10);
}

// A sender whose clock agrees with ours, read through a network clock that jitters by up to 7 ms: every
// frame is heard as it was sent, none resampled. Where the sender leads, its stream is placed by a reading
// before anything is heard, and so by one that strays as far as any.
TEST_F(SessionAudioTest, NoiseInTheReadingsResamplesNothing) {
  constexpr uint32_t kPull = 441;
  constexpr int64_t kMostJitter = 300;
  struct Case {
    const char* what;
    int64_t lead;
    std::function<int64_t(int)> jitter;  // of the reading at the given second
  };
  constexpr std::array<int64_t, 7> kPattern = {0, 300, -100, 50, -300, 200, -250};
  std::mt19937 random(7);
  std::uniform_int_distribution<int64_t> uniform(-kMostJitter, kMostJitter);
  const Case cases[] = {
      {"a pattern", 0, [&](int second) { return kPattern[second % kPattern.size()]; }},
      {"at random", 0, [&](int) { return uniform(random); }},
      // The last reading before the first packet is due places the stream.
      {"at random, the sender 2 s ahead", 2 * kRate,
       [&](int second) { return second == 1 ? kMostJitter : uniform(random); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Open(AirPlayStreamType::kRealtimeAudio);
    sampleTime_ = 0;
    Announce(-c.lead, true);
    int sent = 0;
    Numbers heard;
    for (int pull = 0; pull < 120 * 100; ++pull) {
      for (; sent * kFrames < sampleTime_ + 4 * kPull; ++sent) Send(sent);
      if (pull % 100 == 99) Announce(sampleTime_ - c.lead + c.jitter(pull / 100));
      const Numbers numbers = Read(kPull);
      heard.insert(heard.end(), numbers.begin(), numbers.end());
    }
    const auto first = std::find_if(heard.begin(), heard.end(), [](int64_t n) { return n != kSilence; });
    ASSERT_NE(first, heard.end());
    EXPECT_EQ(Numbers(first, heard.end()), Range(0, heard.end() - first));
  }
}

// A sender whose clock agrees with ours, placed by a reading that strayed: once the readings are steady
// enough to show the lag, it may be worked off, but what is heard after that is the sender's audio as it was
// sent, no longer resampled.
TEST_F(SessionAudioTest, AnOffsetThatTheReadingsShowLateLeavesNoRateBehind) {
  constexpr uint32_t kPull = 441;
  constexpr int64_t kLead = 2 * kRate;
  constexpr int kSeconds = 120;
  constexpr int kSteadyFor = 40;
  struct Case {
    const char* what;
    int64_t placedOff;
    std::function<int64_t(int)> mostJitter;  // at the given second
  };
  const Case cases[] = {
      // The band shrinks below the stray only after some 25 s.
      {"1.6 ms off, the jitter dying down from 3 ms to 0.2 ms", 70,
       [](int second) { return std::max(8, 130 - 4 * second); }},
      // Shown at once, and by readings that would tilt a line drawn through the one that strayed.
      {"3.4 ms off, the readings steady", 150, [](int) { return 3; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::mt19937 random(11);
    Open(AirPlayStreamType::kRealtimeAudio);
    sampleTime_ = 0;
    Announce(-kLead, true);
    int sent = 0;
    Numbers heard;
    for (int pull = 0; pull < kSeconds * 100; ++pull) {
      for (; sent * kFrames < sampleTime_ + 4 * kPull; ++sent) Send(sent);
      if (pull % 100 == 99) {
        const int second = pull / 100;
        const int64_t most = c.mostJitter(second);
        const int64_t jitter =
            second == 1 ? c.placedOff : std::uniform_int_distribution<int64_t>(-most, most)(random);
        Announce(sampleTime_ - kLead + jitter);
      }
      const Numbers numbers = Read(kPull);
      if (pull >= (kSeconds - kSteadyFor) * 100) heard.insert(heard.end(), numbers.begin(), numbers.end());
    }
    int breaks = 0;
    for (size_t i = 1; i < heard.size(); ++i) breaks += heard[i] != heard[i - 1] + 1;
    EXPECT_EQ(breaks, 0);
  }
}

// The network clock settles by 8 ms between the first reading and the first packet's time: the stream is
// placed by the settled one, and nothing is resampled for the difference.
TEST_F(SessionAudioTest, MovesTheOffsetWhileNothingIsHeardYet) {
  Open(AirPlayStreamType::kRealtimeAudio);
  constexpr uint32_t kPull = 441;
  constexpr int64_t kLatency = 2 * kRate;
  Announce(-kLatency, true);
  int sent = 0;
  Numbers heard;
  for (int pull = 0; pull < 5 * 100; ++pull) {
    for (; sent * kFrames < sampleTime_ + 4 * kPull; ++sent) Send(sent);
    if (pull % 100 == 99) Announce(sampleTime_ - kLatency + 350);
    const Numbers numbers = Read(kPull);
    heard.insert(heard.end(), numbers.begin(), numbers.end());
  }
  const auto first = std::find_if(heard.begin(), heard.end(), [](int64_t n) { return n != kSilence; });
  ASSERT_NE(first, heard.end());
  EXPECT_EQ(*first, 0);
  EXPECT_EQ(first - heard.begin(), kLatency - 350);
  EXPECT_EQ(Numbers(first, heard.end()), Range(0, heard.end() - first));
}

class DriftTest : public SessionAudioTest, public testing::WithParamInterface<std::tuple<bool, double>> {};

TEST_P(DriftTest, FollowsTheSendersPaceWithoutAGap) {
  const auto [anchored, ppm] = GetParam();
  clock_->speed = 1 + ppm * 1e-6;
  steady_ = true;
  Open(AirPlayStreamType::kRealtimeAudio);
  if (anchored) Anchor(0);

  constexpr uint32_t kPull = 441;
  constexpr int kSeconds = 180;
  // Announcements are averaged, and so lag by some 15 s of drift: at 100 ppm, 1.5 ms. Once settled, the
  // offset must stay within that and 1 ms of where the sender's clock has gone.
  constexpr int kSettledAfter = 60;
  // Anchored, the sender's own time is followed straight, within a few frames.
  const double mostLagAllowed = anchored ? 5 : 15 * kRate * std::abs(ppm) * 1e-6 + kRate / 1000.0;
  int sent = 0;
  int64_t due = 0;
  double mostLag = 0;
  for (int pull = 0; pull < kSeconds * 100; ++pull) {
    due = static_cast<int64_t>(sampleTime_ * clock_->speed);
    for (; sent * kFrames < due + 4 * kPull; ++sent) Send(sent);
    if (!anchored && pull % 100 == 0) Announce(due);
    const Numbers heard = Read(kPull);
    // The filter starts from rest when it first comes in, and takes a frame to leave zero.
    ASSERT_LE(std::count(heard.begin(), heard.end(), kSilence), 1) << pull;
    if (pull >= kSettledAfter * 100) {
      const int32_t moved = SampleDifference(-Ts(0), audio_.snapshot().rtpOffsetActive);
      mostLag = std::max(mostLag, std::abs(moved - sampleTime_ * ppm * 1e-6));
    }
  }
  EXPECT_EQ(Statistics().glitchTotal, 0);
  EXPECT_EQ(Statistics().audio.latePackets, 0u);
  EXPECT_LE(mostLag, mostLagAllowed);
}

// Anchored, the sender's own time is followed whatever its pace, so its fastest drift both ways will do.
INSTANTIATE_TEST_SUITE_P(Announced, DriftTest,
                         testing::Combine(testing::Values(false), testing::Values(100.0, -100.0, 50.0, -50.0,
                                                                                  20.0, -20.0, 5.0, -5.0)));
INSTANTIATE_TEST_SUITE_P(Anchored, DriftTest,
                         testing::Combine(testing::Values(true), testing::Values(100.0, -100.0)));

}  // namespace
}  // namespace airplay
