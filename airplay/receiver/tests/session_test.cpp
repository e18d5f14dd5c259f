// Sessions against a host and an output that only take notes. Whole exchanges are in tests/airplay.

#include "airplay/receiver/session/session.h"

#include <gmock/gmock.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <cmath>
#include <future>

#include "airplay/receiver/session/accessory_commands.h"
#include "airplay/support/net/net_socket.h"

namespace airplay {
namespace {

using testing::ElementsAre;

// Runs receiver sessions inside one fixture that is at once the test, their host and their audio
// output, so what a session does to either shows up in plain members. Tests call Create, SetUp and
// Start in that order, or Play for all three, then compare returned statuses with `percents`,
// `outputTaken` and `deaths`. Idle time is simulated by moving a shared clock forward, and sender
// replies come from real loopback sockets. State that belongs to the request queue is read through
// `requests->Sync`.
class SessionTest : public testing::Test, public SessionHost, public AudioOutput {
 protected:
  SessionTest() : SessionHost(SerialQueue::Create("timers", Now), Now) {}

  // Passed to the base constructor before any member of the fixture exists, so it can rely on
  // nothing but static state.
  static uint64_t Now() { return UpTicks() + skippedTicks; }

  void SessionCreated(AirPlayReceiverSession& session) override {
    session.delegate.copyProperty_f = [](std::string_view name, ValueView) {
      return name == "volume" ? PropertyAnswer{-3.0} : kPropertyNotHandled;
    };
  }
  void SessionFailed(OSStatus) override {}
  PropertyAnswer CopyPlatformProperty(std::string_view) override { return {}; }
  AudioOutput& Output() override { return *this; }
  std::atomic<int32_t>& RelativeTimeOffset() override { return relativeTimeOffset; }
  // Only counts. The session lives on for as long as the test holds its reference, so it can be
  // reported more than once.
  void SessionDied(std::weak_ptr<AirPlayReceiverSession>) override { ++deaths; }
  void DeselectSource() override {}

  bool orvik_start_playback(AudioOutputCallback, const AudioStreamBasicDescription&) override {
    // Succeeds only for the first taker: exchange returns the old flag, so a second start gets
    // false and the flag stays true until playback is stopped.
    return !std::exchange(outputTaken, true);
  }
  void orvik_stop_playback() override { outputTaken = false; }
  bool IsInUse() const override { return false; }
  void orvik_set_platform_volume(uint32_t percent) override { percents.push_back(percent); }
  void orvik_set_audio_type(std::string_view) override {}
  std::string orvik_get_audio_type() const override { return ""; }

  AirPlayReceiverSessionRef Create(AirPlayReceiverSessionCreateParams params = {}) {
    // Overwrites whatever the caller put in these two fields; every session of a test shares the
    // one request queue.
    params.requestQueue = requests;
    StringToSockAddr("127.0.0.1", params.peerAddr);
    AirPlayReceiverSessionRef session;
    EXPECT_EQ(AirPlayReceiverSessionCreate(session, *this, params), kNoErr);
    return session;
  }

  // Both wait for the session's answer, which may come from the request queue.
  static OSStatus SetUp(AirPlayReceiverSession& session, const Dictionary& request) {
    // The callback refers to this local promise, which is sound because the function blocks until
    // the answer arrives. For the same reason it must not be called on the request queue: an
    // answer due from there could never run.
    std::promise<OSStatus> answered;
    AirPlayReceiverSessionSetup(session, request,
                                [&answered](OSStatus err, Dictionary) { answered.set_value(err); });
    return answered.get_future().get();
  }
  static OSStatus Start(AirPlayReceiverSession& session) {
    std::promise<OSStatus> answered;
    AirPlayReceiverSessionStart(session, [&answered](OSStatus err) { answered.set_value(err); });
    return answered.get_future().get();
  }

  static OSStatus SetUpStream(AirPlayReceiverSession& session, Dictionary stream) {
    // With timing set to "None" no sender clock is needed, so these setups finish without a timing
    // port to talk to.
    return SetUp(session, {{"timingProtocol", "None"}, {"streams", Array{std::move(stream)}}});
  }

  AirPlayReceiverSessionRef Play(int type = 96) {
    AirPlayReceiverSessionRef session = Create();
    EXPECT_EQ(SetUpStream(*session, {{"type", type}, {"ct", 2}}), kNoErr);
    EXPECT_EQ(Start(*session), kNoErr);
    return session;
  }

  // Lets the sessions' timers see that much time go by.
  void Skip(uint64_t seconds) {
    // The clock moves first, then a probe on the host's queue shows that the queue has run since.
    // Time is never moved back, not even between tests, so only differences matter.
    skippedTicks += SecondsToUpTicks(seconds);
    std::promise<void> looked;
    const QueueSource later = queue->After(std::chrono::milliseconds(1), [&looked] { looked.set_value(); });
    looked.get_future().wait();
  }

  const SerialQueueRef requests = SerialQueue::Create("requests");
  // Atomic because the queues' threads read it through Now while the test thread adds to it.
  static inline std::atomic<uint64_t> skippedTicks = 0;
  std::atomic<int32_t> relativeTimeOffset = 0;
  std::atomic<int> deaths = 0;
  bool outputTaken = false;
  std::vector<uint32_t> percents;
};

TEST_F(SessionTest, PassesVolumeOnInPercentAndRefusesWhatIsNoNumber) {
  const auto session = Play();
  for (const double decibels : {-15.0, -30.0, -0.1, -144.0}) {
    EXPECT_EQ(AirPlayReceiverSessionSetProperty(*session, "volume", {}, decibels), kNoErr);
  }
  for (const Value& junk : {Value(NAN), Value(Array()), Value(), Value("loud"), Value("")}) {
    EXPECT_EQ(AirPlayReceiverSessionSetProperty(*session, "volume", {}, junk), kParamErr);
  }
  // Five entries for four accepted volumes: the 60 was recorded while Play started the session,
  // and refused values add nothing. ElementsAre checks order and count, so one extra volume call
  // fails the test.
  EXPECT_THAT(percents, ElementsAre(60, 51, 0, 100, 0));
}

TEST_F(SessionTest, DucksAndComesBack) {
  const auto session = Play();
  for (const char* command : {"duckAudio", "unduckAudio", "unduckAudio"}) {
    EXPECT_EQ(AirPlayReceiverSessionControl(*session, command, {}, {}, nullptr), kNoErr);
  }
  EXPECT_THAT(percents, ElementsAre(60, 54, 90, 80));
}

TEST_F(SessionTest, AnotherZoneNeitherGetsNorClosesATakenOutput) {
  const auto playing = Play();
  const auto other = Create();
  ASSERT_EQ(SetUpStream(*other, {{"type", 96}, {"ct", 2}}), kNoErr);
  // The output still belongs to `playing`, so this start is refused. The teardown below must then
  // not stop playback, or `outputTaken` would turn false.
  EXPECT_EQ(Start(*other), kUnexpectedErr);
  EXPECT_TRUE(AirPlayReceiverSessionTearDown(*other, nullptr, kNoErr));
  EXPECT_TRUE(outputTaken);
}

TEST_F(SessionTest, ASecondAudioStreamFailsAndEndsTheFirstButNotTheSession) {
  const auto session = Play();
  EXPECT_EQ(SetUpStream(*session, {{"type", 103}, {"ct", 2}}), kAlreadyInitializedErr);
  EXPECT_FALSE(outputTaken);
  EXPECT_EQ(SetUpStream(*session, {{"type", 103}, {"ct", 2}, {"shk", Bytes(31)}}), kSizeErr);
  // No second Start is made: the session is still started, so a valid stream takes the output at
  // once. A key of 31 bytes is refused, one of 32 accepted.
  EXPECT_EQ(SetUpStream(*session, {{"type", 103}, {"ct", 2}, {"shk", Bytes(32)}}), kNoErr);
  EXPECT_TRUE(outputTaken);
}

TEST_F(SessionTest, DiesAfter30IdleSecondsOr120WhenBuffered) {
  for (const auto& [type, limit] : {std::pair(96, 30), std::pair(103, 120)}) {
    const auto session = Play(type);
    // Drops reports left by the session of the previous round.
    deaths = 0;
    session->monitor.BumpActivityCount();
    Skip(1);
    // For a limit of 30 the clock is now 21 seconds past the bump, and 32 after the last skip; for
    // 120 it is 111 and then 122. Each pair lies on both sides of the limit.
    Skip(limit - 10);
    EXPECT_EQ(deaths, 0);
    Skip(11);
    EXPECT_GT(deaths, 0);
  }
}

TEST_F(SessionTest, BoundsTheTimelineOffset) {
  const auto session = Create();
  EXPECT_EQ(AirPlayReceiverSessionSetProperty(*session, "timelineOffset", {}, 11), kNoErr);
  EXPECT_EQ(AirPlayReceiverSessionSetProperty(*session, "timelineOffset", {}, -12), kRangeErr);
  // Read after the refused call, so it also shows that a value out of range does not replace the
  // accepted one.
  EXPECT_EQ(relativeTimeOffset, 485);
}

TEST_F(SessionTest, CommandsNeedAStartedSessionWithAnEventChannel) {
  EXPECT_EQ(AirPlayReceiverSessionSetNightMode(*Create(), true), kStateErr);
  // Play creates its session without `useEvents`, so it is started but has no channel to send on.
  EXPECT_EQ(AirPlayReceiverSessionSetNightMode(*Play(), true), kUnsupportedErr);
  EXPECT_EQ(AirPlayReceiverSessionChangeResourceMode(*Play(), AirPlayResourceID{3}, {}, std::nullopt),
            kParamErr);
}

TEST_F(SessionTest, GivesUpOnARelayThatTheMastersSenderNeverConfirmsWithoutHoldingTheRequestQueue) {
  timeoutDataSecs = std::chrono::seconds(1);
  const auto master = Create({.useEvents = true});
  ASSERT_EQ(SetUpStream(*master, {{"type", 96}, {"ct", 2}}), kNoErr);
  orvik::UniqueFd silentSender;
  // Connects but never reads or replies, which leaves the relay setup waiting until its timeout.
  ASSERT_EQ(TCPConnect("127.0.0.1", master->events.port(), 30, silentSender), kNoErr);
  ASSERT_EQ(Start(*master), kNoErr);
  sessionMgr.AddSession(master);

  const Dictionary relay = {
      {"type", 130}, {"clientTypeUUID", kMediaRemoteClientTypeUUID}, {"clientUUID", "x"}};
  for (const bool tornDown : {false, true}) {
    const auto remote = Create({.isRemoteControlSession = true});
    ASSERT_EQ(SetUp(*remote, {{"timingProtocol", "None"}}), kNoErr);
    std::promise<OSStatus> answered;
    requests->Sync([&] {
      AirPlayReceiverSessionSetup(*remote, {{"streams", Array{relay}}},
                                  [&answered](OSStatus err, Dictionary) { answered.set_value(err); });
    });
    // Were the setup to hold the queue while waiting, the teardown below would come only after the
    // timeout, and the second round would see kTimeoutErr instead of kCanceledErr.
    requests->Sync([] {});  // Free to serve others.
    if (tornDown) requests->Sync([&] { AirPlayReceiverSessionTearDown(*remote, nullptr, kNoErr); });
    EXPECT_EQ(answered.get_future().get(), tornDown ? kCanceledErr : kTimeoutErr);
    requests->Sync([&] {
      EXPECT_TRUE(master->remoteControlSessions.empty());
      EXPECT_TRUE(remote->remoteControlSessions.empty());
    });
  }
  // The manager outlives this test, so the master must not stay behind for later ones.
  requests->Sync([&] { sessionMgr.RemoveSession(master); });
}

// A sender's timing port that answers only when told to.
class TimingPort {
 public:
  TimingPort() : sock_(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    // The port is left at zero, so the system picks a free one and getsockname reports which.
    sockaddr_in address = {.sin_family = AF_INET, .sin_addr = {htonl(INADDR_LOOPBACK)}};
    socklen_t size = sizeof address;
    const timeval generous = {.tv_sec = 30};
    // Makes Serve return false after 30 seconds without a request instead of hanging the test.
    setsockopt(sock_.get(), SOL_SOCKET, SO_RCVTIMEO, &generous, sizeof generous);
    bind(sock_.get(), reinterpret_cast<sockaddr*>(&address), size);
    getsockname(sock_.get(), reinterpret_cast<sockaddr*>(&address), &size);
    port = ntohs(address.sin_port);
  }

  // Takes the next request and, if `answer`, answers it with the time of its own clock, which is zero.
  bool Serve(bool answer) {
    std::array<uint8_t, 32> packet{};
    sockaddr_in origin{};
    socklen_t size = sizeof origin;
    if (recvfrom(sock_.get(), packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&origin), &size) !=
        static_cast<ssize_t>(packet.size())) {
      return false;
    }
    if (!answer) return true;
    // Must precede the fill below, which wipes bytes 24 to 31 where this time is read from.
    std::copy(packet.begin() + 24, packet.end(), packet.begin() + 8);  // The request's transmit time.
    packet[1] = 211;
    std::fill(packet.begin() + 16, packet.end(), 0);
    return sendto(sock_.get(), packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&origin), size) ==
           static_cast<ssize_t>(packet.size());
  }

  int port = 0;

 private:
  orvik::UniqueFd sock_;
};

TEST_F(SessionTest, WaitsForTheSendersTimeOnTheRequestQueueAndHearsOnceHowThatEnded) {
  for (const bool senderAnswers : {true, false}) {
    TimingPort sender;
    const auto session = Create();
    // A promise can be set only once, so a second answer to the same setup would throw.
    std::promise<OSStatus> answered;
    requests->Sync([&] {
      AirPlayReceiverSessionSetup(
          *session, {{"timingPort", sender.port}, {"streams", Array{Dictionary{{"type", 96}, {"ct", 2}}}}},
          [&answered](OSStatus err, Dictionary) { answered.set_value(err); });
    });
    // Swallowing the first request proves that the setup has begun to ask for the time and is
    // still without an answer.
    ASSERT_TRUE(sender.Serve(false));
    requests->Sync([] {});  // Free to serve others.
    if (senderAnswers) {
      for (int round = 0; round < 3; ++round) ASSERT_TRUE(sender.Serve(true));
    } else {
      requests->Sync([&] { AirPlayReceiverSessionTearDown(*session, nullptr, kNoErr); });
    }
    EXPECT_EQ(answered.get_future().get(), senderAnswers ? kNoErr : kCanceledErr);
    // After a teardown `timing` may be gone or merely stopped; both count as not running.
    requests->Sync([&] { EXPECT_EQ(session->timing && session->timing->IsRunning(), senderAnswers); });
  }
}

TEST_F(SessionTest, The26thRemoteControlCostsTheOldestItsSession) {
  std::vector<AirPlayReceiverSessionRef> remotes;
  for (int count = 1; count <= 26; ++count) {
    SetUp(*remotes.emplace_back(Create({.isRemoteControlSession = true})), {{"timingProtocol", "None"}});
    // Adding a session again must not use up another place: if it did, the 13th remote would make
    // 26 additions and end the first one too early.
    for (int twice = 0; twice < 2; ++twice) sessionMgr.AddSession(remotes.back());
    EXPECT_EQ(remotes.front()->controlSetup, count <= 25);
  }
  // The relay test sets up a stream like this with a master registered; here only remote control
  // sessions have been added, and it is refused.
  EXPECT_EQ(SetUpStream(*remotes.back(),
                        {{"type", 130}, {"clientTypeUUID", kMediaRemoteClientTypeUUID}, {"clientUUID", "x"}}),
            kParamErr);
  for (const auto& remote : remotes) sessionMgr.RemoveSession(remote);
}

}  // namespace
}  // namespace airplay
