#include <gmock/gmock.h>

#include <cstdlib>

#include "spotify/connection/ap_channel.h"
#include "spotify/connection/ap_conn.h"
#include "spotify/connection/hermes.h"
#include "spotify/connection/reconnect_backoff.h"
#include "spotify/tests/client_bench.h"

namespace orvik::spotify {
namespace {

using testing::AllOf;
using testing::Contains;
using testing::ElementsAre;
using testing::Ge;
using testing::IsEmpty;
using testing::Lt;
using testing::Pair;
using namespace std::string_literals;

// Ticks come a little more than a second apart.
MATCHER_P(IsAboutSeconds, seconds, "") { return arg > (seconds - 1) * 1000u && arg < seconds * 1050u + 100; }

class Connection : public testing::Test, protected ClientBench {
 protected:
  Connection() {
    setenv("ORVIK_SPOTIFY_RESOLVER_HOST", "resolver", 1);
    setenv("ORVIK_SPOTIFY_FALLBACK_HOST", "fallback", 1);
  }

  void TearDown() override { Free(); }

  // Returns the request's sequence number; its outcome goes to `replies`.
  uint32_t Request(int timeout_s = 0) {
    last_id = hermes_request(HERMES_GET, "hm://x", {}, timeout_s, [this](int, int result, ByteView body) {
      replies.emplace_back(result, AsText(body));
    });
    PumpFor();
    return LastSequence();
  }

  int OpenChannel() {
    const auto on_data = [this](int, int status, const ApChannelHeader& header, ByteView data) {
      replies.emplace_back(
          status, (header.has_value ? std::to_string(header.value) : "") + std::string(AsText(data)));
      return 0;
    };
    const auto on_address = [this](int, std::string_view address) { replies.emplace_back(99, address); };
    return apsend_stream_request({.rate = 40000, .start_offset = 8, .length = 131072, .request_type = 1},
                                 on_data, on_address);
  }

  int last_id = 0;
  std::vector<std::pair<int, std::string>> replies;
};

TEST_F(Connection, SilentServersAreTriedInOrderWithGrowingDelays) {
  Init();
  SpConnectionLoginPassword("ann", "secret");
  PumpFor(100);
  FakeNetwork::Socket& resolver = *network.Connections().at(0);
  ByteWriter::Appending(resolver.incoming)
      .Put("HTTP/1.0 200 OK\r\n\r\n{\"ap_list\":[\"a:1\",\"b\",\"c:3\"]}");
  resolver.peer_closed = true;
  while (network.Connections().size() < 10) PumpFor(100);

  std::vector<std::string> peers;
  const auto attempts = network.Connections();
  for (const auto* attempt : attempts) peers.push_back(attempt->peer);
  EXPECT_THAT(peers, ElementsAre("resolver:80", "a:1", "b:443", "c:3", "a:1", "fallback:443", "fallback:80",
                                 "fallback:4070", "resolver:80", "fallback:443"));
  EXPECT_THAT(attempts[1]->closed_ms - attempts[1]->opened_ms, IsAboutSeconds(5));
  EXPECT_THAT(attempts[8]->closed_ms - attempts[8]->opened_ms, IsAboutSeconds(2));
  EXPECT_NEAR(attempts[6]->opened_ms - attempts[5]->opened_ms, 40500, 22000);
  EXPECT_THAT(connection_events, Contains(kSpConnectionNotifyTemporaryError));
}

TEST(ReconnectBackoff, TriplesWithinElevenPercentUpToItsMaximum) {
  ReconnectBackoff backoff;
  backoff_init(backoff, 500, 300000);
  double previous = backoff_next(backoff);
  EXPECT_EQ(previous, 500);
  for (int step = 0; step < 50; ++step) {
    const double expected = std::min(3 * previous, 300000.0);
    previous = backoff_next(backoff);
    EXPECT_NEAR(previous, expected, expected * 0.1104);
    EXPECT_LE(previous, 300000);
  }
}

TEST_F(Connection, AnUnansweredKeepAliveEndsItTenSecondsLater) {
  LogIn();
  PumpFor(32000);
  ASSERT_EQ(Sent(PKT_KEEP_ALIVE).size(), 1u);
  Send(PKT_KEEP_ALIVE_ACK);
  PumpFor(42000);

  const auto keep_alives = Sent(PKT_KEEP_ALIVE);
  ASSERT_EQ(keep_alives.size(), 2u);
  EXPECT_NEAR(keep_alives[1].at_ms - keep_alives[0].at_ms, 30500, 550);
  EXPECT_NEAR(access_point->closed_ms - keep_alives[1].at_ms, 10000, 60);
  EXPECT_NEAR(network.Connections().at(1)->opened_ms, access_point->closed_ms, 20);
}

TEST_F(Connection, FollowsTheIntegrationsConnectivity) {
  LogIn();
  Request();
  SpConnectionSetConnectivity(0);
  PumpFor(20000);
  EXPECT_THAT(replies, ElementsAre(Pair(kErrConnectivityLost, "")));
  EXPECT_EQ(network.Connections().size(), 1u);
  EXPECT_EQ(SpConnectionLoginOauthToken("token"), kSpErrorLoginFailed);

  SpConnectionSetConnectivity(1);
  PumpFor();
  SpConnectionSetConnectivity(2);
  PumpFor();
  EXPECT_FALSE(network.Connections().at(1)->open);
}

TEST_F(Connection, ANewUserWinsOverARegistrationAnsweredInTheSamePump) {
  Welcome();
  ASSERT_EQ(SpConnectionLoginPassword("bob", "secret"), kSpErrorOk);
  Send(PKT_HERMES_REPLY, HermesMessage(LastSequence(), 1, 200));
  EXPECT_FALSE(access_point->open);
  EXPECT_FALSE(SpConnectionIsLoggedIn());
}

TEST_F(Connection, InterleavedRepliesStayApart) {
  LogIn();
  const uint32_t first = Request();
  const uint32_t cancelled = Request();
  const int cancelled_id = last_id;
  const uint32_t second = Request();
  Send(PKT_HERMES_REPLY, HermesMessage(second, 0, 200, {"x"}));
  Send(PKT_HERMES_REPLY, HermesMessage(cancelled, 0, 200, {"lost"}));
  Send(PKT_HERMES_REPLY, HermesMessage(first, 0, 200, {"a", "b"}));
  hermes_cancel(cancelled_id);
  const uint32_t in_the_same_slot = Request();
  Send(PKT_HERMES_REPLY, HermesMessage(cancelled, 1, 0, {"late"}));
  Send(PKT_HERMES_REPLY, HermesMessage(first, 0, 0, {"c"}));
  Send(PKT_HERMES_REPLY, HermesMessage(second, 1, 0, {"y"}));
  Send(PKT_HERMES_REPLY, HermesMessage(first, 1, 0));
  Send(PKT_HERMES_REPLY, HermesMessage(in_the_same_slot, 1, 404, {"why"}));
  EXPECT_THAT(replies, ElementsAre(Pair(0, "xy"), Pair(0, "abc"), Pair(-1404, "why")));
}

TEST_F(Connection, AReplyThatDoesNotFitOrDoesNotComeFailsOnce) {
  LogIn();
  const uint32_t sequence = Request();
  const std::string part(13000, 'x');
  Send(PKT_HERMES_REPLY, HermesMessage(sequence, 0, 200, {part}));
  Send(PKT_HERMES_REPLY, HermesMessage(sequence, 0, 0, {part}));
  Send(PKT_HERMES_REPLY, HermesMessage(sequence, 1, 0, {"end"}));
  Request(2);
  PumpFor(5000);
  EXPECT_THAT(replies, ElementsAre(Pair(kErrBadReply, ""), Pair(kErrTimeout, "")));

  int accepted = 0;
  while (hermes_request(HERMES_GET, "hm://x", {}, 0, {}) > 0) ++accepted;
  EXPECT_EQ(accepted, 15);  // The volume report of the login is still open.
}

TEST_F(Connection, TheServiceCanHoldRequestsBack) {
  LogIn();
  const struct {
    int status;
    const char* unavailable_for;
    uint64_t held_ms;
  } kCases[] = {{503, "5000", 5000}, {429, "", 1000}, {500, "", 2000}};
  uint32_t sequence = Request();
  for (const auto& refusal : kCases) {
    Send(PKT_HERMES_REPLY, HermesMessage(sequence, 1, refusal.status, {}, "hm://x", refusal.unavailable_for));
    PumpFor(refusal.held_ms - 100);
    Request();
    EXPECT_EQ(last_id, kErrRateLimited);
    PumpFor(100);
    sequence = Request();
    EXPECT_GT(last_id, 0);
  }
}

TEST_F(Connection, AChannelDeliversItsHeadersDataAndEnd) {
  LogIn();
  ASSERT_EQ(OpenChannel(), 1);
  ASSERT_EQ(OpenChannel(), 2);
  ASSERT_EQ(OpenChannel(), 3);
  Send(PKT_CHANNEL_DATA, *FromHex("0001"
                                  "00050300000007"
                                  "0002047a"
                                  "000209ff"
                                  "0000"
                                  "6162"));
  Send(PKT_CHANNEL_DATA, *FromHex("00010000"));
  Send(PKT_CHANNEL_DATA, *FromHex("0001"));
  Send(PKT_CHANNEL_DATA, *FromHex("0002000903"));
  Send(PKT_CHANNEL_ERROR, *FromHex("00030002"));
  Send(PKT_CHANNEL_ERROR, *FromHex("00030002"));
  EXPECT_THAT(replies, ElementsAre(Pair(99, "z"), Pair(1, "7ab"), Pair(1, std::string(2, '\0')), Pair(0, ""),
                                   Pair(kErrMalformed, ""), Pair(-302, "")));
  EXPECT_EQ(ToHex(Sent(PKT_STREAM_REQUEST).at(0).payload),
            "000100010001"
            "00000000"
            "00009c40"
            "00000000" +
                std::string(40, '0') +
                "00000002"
                "00008002");
  EXPECT_EQ(Sent(PKT_CHANNEL_RELEASE).size(), 1u);
}

TEST_F(Connection, WhenChannelsRunOutTheOldestReleasedOneIsReused) {
  LogIn();
  for (int channel = 1; channel <= 64; ++channel) ASSERT_EQ(OpenChannel(), channel);
  EXPECT_EQ(OpenChannel(), kErrNoFreeSlot);
  apchan_release(9);
  apchan_release(5);
  EXPECT_EQ(OpenChannel(), 9);

  access_point->peer_closed = true;
  PumpFor();
  EXPECT_EQ(replies.size(), 63u);
  EXPECT_EQ(replies.at(0).first, kErrPeerClosed);
}

TEST_F(Connection, AnnouncementsComeInPairsWithTheCurrentAddress) {
  Init();
  PumpFor(10000);
  network.local_address.address[3] = 77;
  PumpFor(45000);
  const auto& sent = network.BoundTo(5353).datagrams;
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_NEAR(sent[1].first - sent[0].first, 1000, 20);
  EXPECT_NEAR(sent[2].first - sent[0].first, 49000, 1000);
  EXPECT_EQ(sent[1].second.back(), 1);
  EXPECT_EQ(sent[2].second.back(), 77);

  SpZeroConfAnnouncePause();
  PumpFor(60000);
  EXPECT_EQ(sent.size(), 5u);
  network.local_address.address[3] = 78;
  SpZeroConfAnnounceResume();
  EXPECT_EQ(sent.back().second.back(), 78);
}

// A question for the service's pointer, to the group or asking for an answer of its own.
Bytes ServiceQuery(bool unicast) {
  const std::string text = "\0\0\0\0\0\1"s + std::string(6, '\0') +
                           "\20_spotify-connect\4_tcp\5local\0\0\14"s + (unicast ? "\200\1"s : "\0\1"s);
  const ByteView bytes = AsBytes(text);
  return Bytes(bytes.begin(), bytes.end());
}

TEST_F(Connection, AQueryFloodIsReadInBatchesAndAnsweredWithinTheBudget) {
  Init();
  PumpFor(5000);  // Past the first pair of announcements.
  FakeNetwork::Socket& mdns = network.BoundTo(5353);
  const size_t announced = mdns.datagrams.size();
  const SpSocketAddress flooder{.address = {198, 51, 100, 9}, .port = 5353};
  for (int i = 0; i < 1000; ++i) mdns.incoming_datagrams.emplace_back(flooder, ServiceQuery(false));

  PumpFor(10);  // One pass of the loop, in which the modules may be pumped a few times.
  EXPECT_THAT(mdns.incoming_datagrams.size(), AllOf(Lt(1000u), Ge(1000u - 5 * 16)));
  PumpFor(990);
  EXPECT_TRUE(mdns.incoming_datagrams.empty());
  EXPECT_EQ(mdns.datagrams.size(), announced + 1) << "one answer to the group";

  const SpSocketAddress asker{.address = {198, 51, 100, 10}, .port = 40000};
  for (int i = 0; i < 100; ++i) mdns.incoming_datagrams.emplace_back(flooder, ServiceQuery(true));
  mdns.incoming_datagrams.emplace_back(asker, ServiceQuery(true));
  PumpFor(200);
  std::vector<std::string> sent_to(mdns.datagrams_to.begin() + announced + 1, mdns.datagrams_to.end());
  EXPECT_THAT(sent_to, ElementsAre("224.0.0.251:5353", "198.51.100.9:5353", "198.51.100.9:5353",
                                   "198.51.100.9:5353", "198.51.100.9:5353", "198.51.100.10:40000"))
      << "the flood's group queries are answered once more when the second is up";
}

TEST_F(Connection, AQueryRepeatedWithinTheSecondIsAnsweredWhenTheSecondIsUp) {
  Init();
  PumpFor(5000);
  FakeNetwork::Socket& mdns = network.BoundTo(5353);
  const auto& sent = mdns.datagrams;
  const SpSocketAddress controller{.address = {198, 51, 100, 10}, .port = 5353};
  const size_t answers = sent.size() + 1;
  mdns.incoming_datagrams.emplace_back(controller, ServiceQuery(false));
  PumpFor(10);
  ASSERT_EQ(sent.size(), answers);
  const uint64_t answered_ms = sent.back().first;

  // Its answer lost, the controller asks again a second after it first did, and a little sooner reaches the
  // device.
  PumpFor(980);
  mdns.incoming_datagrams.emplace_back(controller, ServiceQuery(false));
  PumpFor(10);
  EXPECT_EQ(sent.size(), answers) << "not twice within the second";
  PumpFor(100);
  ASSERT_EQ(sent.size(), answers + 1);
  EXPECT_THAT(sent.back().first - answered_ms, AllOf(Ge(1000u), Lt(1030u)));
  EXPECT_EQ(mdns.datagrams_to.back(), "224.0.0.251:5353");
  PumpFor(2000);
  EXPECT_EQ(sent.size(), answers + 1) << "a held-back answer goes out once";
}

TEST_F(Connection, WebClientsHaveHalfASecondFromTheirAcceptAndTwoPlacesInTheQueuePerHost) {
  Init();
  FakeNetwork::Socket& listener = network.BoundTo(8000);
  const auto host = [](uint8_t number) { return SpSocketAddress{.address = {198, 51, 100, number}}; };
  const std::string reset = "POST /zc HTTP/1.1\r\nContent-Length: 17\r\n\r\naction=resetUsers";
  listener.backlog = {{"", host(1)}};
  PumpFor(100);
  listener.backlog = {{reset, host(2)}, {"", host(2)}, {reset, host(2)}, {reset, host(3)}};
  PumpFor(1000);

  struct Outcome {
    const char* who;
    uint64_t open_ms;
    std::string_view output;
  };
  const Outcome expected[] = {
      {"silent, served first", 510, "HTTP/1.1 408 Request Timeout\r\n"},
      {"served after waiting", 510, R"({"status":101,"statusString":"OK","spotifyError":0})"},
      {"waited out its time", 510, ""},
      {"third of its host", 0, ""},
      {"waited out its time too", 510, ""},
  };
  std::vector<FakeNetwork::Socket*> accepted;
  for (FakeNetwork::Socket& socket : network.sockets) {
    if (socket.accepted) accepted.push_back(&socket);
  }
  ASSERT_EQ(accepted.size(), std::size(expected));
  for (size_t i = 0; i < accepted.size(); ++i) {
    const FakeNetwork::Socket& socket = *accepted[i];
    EXPECT_FALSE(socket.open) << expected[i].who;
    EXPECT_NEAR(socket.closed_ms - socket.opened_ms, expected[i].open_ms, 10) << expected[i].who;
    const std::string_view output = AsText(socket.outgoing);
    EXPECT_TRUE(expected[i].output.empty() ? output.empty() : output.find(expected[i].output) != output.npos)
        << expected[i].who << ": " << output;
  }
}

TEST_F(Connection, OutOfDescriptorsTheEndPointTriesAgainTenTimesASecond) {
  Init();
  FakeNetwork::Socket& listener = network.BoundTo(8000);
  listener.backlog = {{"POST /zc HTTP/1.1\r\nContent-Length: 17\r\n\r\naction=resetUsers"}};
  network.out_of_descriptors = true;
  PumpFor(1000);
  EXPECT_NEAR(network.failed_accepts, 10, 1);
  network.out_of_descriptors = false;
  PumpFor(200);
  EXPECT_TRUE(AsText(network.sockets.back().outgoing).ends_with(R"("spotifyError":0})"));
}

}  // namespace
}  // namespace orvik::spotify
