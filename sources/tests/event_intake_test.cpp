#include <gtest/gtest.h>
#include <libsoup/soup.h>
#include <sys/socket.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sources/tests/loopback_client.h"
#include "sources/upnp/event_hub.h"
#include "sources/upnp/http_connections.h"
#include "sources/upnp/request_line_gate.h"
#include "utility/glib_ptr.h"
#include "utility/unique_fd.h"

namespace orvik::upnp {
namespace {

TEST(RequestLineGateTest, PassesOnlyTheExpectedLineAndWaitsForTheRestOfIt) {
  constexpr std::string_view kExpected = "NOTIFY /5e1f HTTP/1.1\r\n";
  const struct {
    std::string_view peeked;
    LineVerdict verdict;
  } kCases[] = {
      {"NOTIFY /5e1f HTTP/1.1\r\n", LineVerdict::kPass},
      {"NOTIFY /5e1f HTTP/1.1\r\nHost: 127.0.0.1\r\n", LineVerdict::kPass},
      // Short of the whole line a right prefix and a wrong one look the same, or the path could be
      // learnt a digit at a time.
      {"NOTIFY /5e", LineVerdict::kWait},
      {"NOTIFY /5f", LineVerdict::kWait},
      {"X", LineVerdict::kWait},
      {"", LineVerdict::kWait},
      {"NOTIFY / HTTP/1.1\r\n", LineVerdict::kWait},
      {"NOTIFY / HTTP/1.1\r\nHost: x\r\n", LineVerdict::kRefuse},
      {"NOTIFY /5e1e HTTP/1.1\r\n", LineVerdict::kRefuse},
      {"XOTIFY /5e1f HTTP/1.1\r\n", LineVerdict::kRefuse},
      {"NOTIFY /5e1f0 HTTP/1.1\r\n", LineVerdict::kRefuse},
      {"GET /5e1f HTTP/1.1\r\nHost: x\r\n", LineVerdict::kRefuse},
  };
  for (const auto& [peeked, verdict] : kCases)
    EXPECT_EQ(JudgeRequestLine(peeked, kExpected), verdict) << peeked;
}

// The far end of a connection that the gate is to judge, and the gate's end.
std::pair<UniqueFd, GPtr<GSocket>> GateConnection() {
  int ends[2];
  EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  setsockopt(ends[0], SOL_SOCKET, SO_RCVTIMEO, &kReadTimeout, sizeof(kReadTimeout));
  return {UniqueFd(ends[0]), Adopt(g_socket_new_from_fd(ends[1], nullptr))};
}

TEST(RequestLineGateTest, NeverClosesAConnectionOfItsOwnToMakeRoomForStrangers) {
  constexpr std::string_view kExpected = "NOTIFY /5e1f HTTP/1.1\r\n";
  constexpr char kOwnEnd[] = "127.0.0.1 port 40000";
  const struct {
    std::vector<std::string> before;  // connections that come first, from these ends
    std::string end;                  // of the connection that speaks last
    bool kept;
  } kCases[] = {
      {{}, kOwnEnd, true},
      // All of 127.0.0.0/8 is loopback: a stranger may take the same port on another of its addresses.
      {{}, "127.0.0.2 port 40000", false},
      {{}, "::1 port 40000", false},
      // The end stands for the one connection made from it; whatever comes from there later is a stranger's.
      {{kOwnEnd}, kOwnEnd, false},
  };
  for (const auto& [before, end, kept] : kCases) {
    OwnEnds own;
    own.Note(kOwnEnd, nullptr);
    std::vector<GSocket*> passed;
    RequestLineGate gate(
        std::string(kExpected), g_main_context_default(),
        [&passed](GSocket* socket) { passed.push_back(socket); }, own);
    std::vector<std::pair<UniqueFd, GPtr<GSocket>>> earlier;
    for (const std::string& from : before) {
      earlier.push_back(GateConnection());
      gate.Wait(earlier.back().second.get(), from);
    }
    const auto [peer, socket] = GateConnection();
    gate.Wait(socket.get(), end);
    std::vector<UniqueFd> strangers;
    for (size_t i = 0; i < kMaxAtRequestLineGate; ++i) {
      auto [stranger_peer, stranger] = GateConnection();
      gate.Wait(stranger.get(), "127.0.0.1 port " + std::to_string(50000 + i));
      strangers.push_back(std::move(stranger_peer));
    }
    char byte;
    if (kept) {
      send(peer.get(), kExpected.data(), kExpected.size(), MSG_NOSIGNAL);
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (passed.empty() && std::chrono::steady_clock::now() < deadline)
        g_main_context_iteration(nullptr, FALSE);
      EXPECT_EQ(passed, std::vector<GSocket*>{socket.get()}) << end;
    } else {
      EXPECT_EQ(recv(peer.get(), &byte, 1, 0), 0) << end;  // closed for the strangers after it
    }
    // The strangers that came later still wait.
    EXPECT_EQ(recv(strangers.back().get(), &byte, 1, MSG_DONTWAIT), -1) << end;
  }
}

class EventIntakeTest : public testing::Test {
 protected:
  void SetUp() override {
    port_ = ListenLocal(server_.get());
    ASSERT_NE(port_, 0);
    path_ = BoundEventIntake(server_.get());
    ASSERT_EQ(path_.size(), 33u);
    soup_server_add_handler(server_.get(), path_.c_str(), &Take, this, nullptr);
  }

  static void Take(SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer self) {
    static_cast<EventIntakeTest*>(self)->taken_ += soup_server_message_get_request_body(message)->length;
    soup_server_message_set_status(message, SOUP_STATUS_OK, nullptr);
  }

  std::string Notify(std::string_view path, size_t body) const {
    return "NOTIFY " + std::string(path) + " HTTP/1.1\r\nHost: 127.0.0.1\r\nSID: uuid:1\r\nSEQ: 0\r\n" +
           "Content-Length: " + std::to_string(body) + "\r\n\r\n" + std::string(body, 'x');
  }

  GPtr<SoupServer> server_ = Adopt(soup_server_new(nullptr, nullptr));
  std::string path_;
  uint16_t port_ = 0;
  goffset taken_ = 0;
};

TEST_F(EventIntakeTest, TakesAnEventAtItsPathUpToTheBoundOfEventsAndClosesAnyOtherUnread) {
  const goffset largest = 3 * kMaxRequestBody;  // past the bound of a control point's request
  const struct {
    std::string request;
    std::string_view status;
  } kCases[] = {
      {Notify(path_, largest), "HTTP/1.1 200 "},
      {Notify("/", 10), ""},
      {Notify(path_.substr(0, 32) + (path_.back() == '0' ? "1" : "0"), 10), ""},
      {"GET " + path_ + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", ""},
      {Notify(path_, kMaxEventBody + 1).substr(0, 200), "HTTP/1.1 413 "},
  };
  for (const auto& [request, status] : kCases) {
    std::string answer;
    WhileServing([&] {
      const UniqueFd socket = Connect(port_);
      send(socket.get(), request.data(), request.size(), MSG_NOSIGNAL);
      answer = ReadToEnd(socket.get(), "");  // closed unread, the connection is reset
    });
    EXPECT_TRUE(answer.starts_with(status)) << request.substr(0, 60) << ": " << answer;
    if (status.empty()) {
      EXPECT_EQ(answer, "") << request.substr(0, 60);
    }
  }
  EXPECT_EQ(taken_, largest);
}

TEST_F(EventIntakeTest, SilentLocalLinksNeitherHoldPlacesNorKeepOutAnEvent) {
  std::string answer;
  WhileServing([&] {
    std::vector<UniqueFd> silent;
    for (size_t i = 0; i < 2 * kMaxAtRequestLineGate; ++i) silent.push_back(Connect(port_));
    const UniqueFd trickling = Connect(port_);
    send(trickling.get(), "NOTIFY ", 7, MSG_NOSIGNAL);
    const UniqueFd event = Connect(port_);
    const std::string request = Notify(path_, 10);
    send(event.get(), request.data(), request.size(), MSG_NOSIGNAL);
    answer = ReadToEnd(event.get());
  });
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 ")) << answer;
  EXPECT_EQ(taken_, 10);
}

// As many strangers as the gate holds come while this process's own event is connecting, before its request:
// its connection, known from the end that its socket was bound to, still passes.
TEST_F(EventIntakeTest, LetsItsOwnEventThroughWhateverStrangersComeBeforeItsRequest) {
  struct Flood {
    uint16_t port;
    std::vector<UniqueFd> strangers;
  } flood{port_, {}};
  const GCallback connected =
      G_CALLBACK(+[](SoupMessage*, GSocketClientEvent event, GIOStream*, Flood* flood) {
        if (event != G_SOCKET_CLIENT_CONNECTED) return;
        for (size_t i = 0; i < kMaxAtRequestLineGate; ++i) {
          flood->strangers.push_back(Connect(flood->port));
          while (g_main_context_iteration(nullptr, FALSE)) {  // the intake takes each as it comes
          }
        }
      });
  const auto session = Adopt(soup_session_new());
  const std::string uri = "http://127.0.0.1:" + std::to_string(port_) + path_;
  const auto message = Adopt(soup_message_new("NOTIFY", uri.c_str()));
  soup_message_set_request_body_from_bytes(message.get(), "text/xml",
                                           Adopt(g_bytes_new("0123456789", 10)).get());
  // Twice, as for a message that is queued again.
  SendAsOwnEvent(server_.get(), message.get());
  SendAsOwnEvent(server_.get(), message.get());
  g_signal_connect(message.get(), "network-event", connected, &flood);
  bool done = false;
  soup_session_send_and_read_async(
      session.get(), message.get(), G_PRIORITY_DEFAULT, nullptr,
      [](GObject* session, GAsyncResult* result, gpointer done) {
        Adopt(soup_session_send_and_read_finish(SOUP_SESSION(session), result, nullptr));
        *static_cast<bool*>(done) = true;
      },
      &done);
  while (!done) g_main_context_iteration(nullptr, TRUE);
  ASSERT_EQ(flood.strangers.size(), kMaxAtRequestLineGate);
  EXPECT_EQ(soup_message_get_status(message.get()), SOUP_STATUS_OK);
  EXPECT_EQ(taken_, 10);
}

// A subscriber's callback, and a session that sends GUPnP's NOTIFYs to it, which the hub takes over and sends
// on by way of the intake.
class EventHubTest : public testing::Test {
 protected:
  static constexpr char kSid[] = "uuid:5e1f";

  void SetUp() override {
    ASSERT_TRUE(soup_server_listen_local(subscriber_.get(), 0, SOUP_SERVER_LISTEN_IPV4_ONLY, nullptr));
    soup_server_add_handler(subscriber_.get(), nullptr, &Hear, this, nullptr);
    GSList* uris = soup_server_get_uris(subscriber_.get());
    callback_ = Adopt(g_uri_to_string(static_cast<GUri*>(uris->data))).get();
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  }

  // What the session and the hub leave to close on the loop is closed before the next test counts its own.
  void TearDown() override {
    gupnp_.reset();
    hub_.reset();
    subscriber_.reset();
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  }

  static void Hear(SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer self) {
    SoupMessageBody* body = soup_server_message_get_request_body(message);
    static_cast<EventHubTest*>(self)->heard_.append(body->data, body->length);
    soup_server_message_set_status(message, SOUP_STATUS_OK, nullptr);
  }

  static std::string PropertySet(std::string_view properties) {
    return "<?xml version=\"1.0\"?><e:propertyset xmlns:e=\"urn:schemas-upnp-org:event-1-0\">" +
           std::string(properties) + "</e:propertyset>";
  }

  // As GUPnP sends one; the intake's address once the hub has taken it over.
  GPtr<SoupMessage> SendAsGupnp(uint32_t sequence, std::string_view properties) {
    auto message = Adopt(soup_message_new("NOTIFY", callback_.c_str()));
    SoupMessageHeaders* headers = soup_message_get_request_headers(message.get());
    soup_message_headers_append(headers, "SID", kSid);
    soup_message_headers_append(headers, "SEQ", std::to_string(sequence).c_str());
    const std::string body = PropertySet(properties);
    soup_message_set_request_body_from_bytes(message.get(), "text/xml",
                                             Adopt(g_bytes_new(body.data(), body.size())).get());
    soup_session_send_and_read_async(gupnp_.get(), message.get(), G_PRIORITY_DEFAULT, nullptr, nullptr,
                                     nullptr);
    return message;
  }

  bool RunUntilHeard(std::string_view text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (heard_.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline)
      g_main_context_iteration(nullptr, FALSE);
    return heard_.find(text) != std::string::npos;
  }

  // A local process's NOTIFY straight to the intake, answered before this returns.
  void Forge(GUri* intake, std::string_view head, std::string_view properties) {
    const std::string body = PropertySet(properties);
    const std::string request = "NOTIFY " + std::string(g_uri_get_path(intake)) +
                                " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + std::string(head) +
                                "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    const int port = g_uri_get_port(intake);
    std::string answer;
    WhileServing([&] {
      const UniqueFd socket = Connect(port);
      send(socket.get(), request.data(), request.size(), MSG_NOSIGNAL);
      char chunk[64];
      const ssize_t length = recv(socket.get(), chunk, sizeof(chunk), 0);
      if (length > 0) answer.assign(chunk, length);
    });
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 ")) << head << answer;
  }

  std::unique_ptr<EventHub> hub_ = std::make_unique<EventHub>();
  GPtr<SoupServer> subscriber_ = Adopt(soup_server_new(nullptr, nullptr));
  GPtr<SoupSession> gupnp_ = Adopt(soup_session_new());
  std::string callback_;
  std::string heard_;
};

TEST_F(EventHubTest, FoldsOnlyTheEventsThatGupnpGaveAndHasNotHadAnswered) {
  const auto first = SendAsGupnp(0, "<e:property><Volume>10</Volume></e:property>");
  GUri* intake = soup_message_get_uri(first.get());
  ASSERT_TRUE(RunUntilHeard("<Volume>10</Volume>")) << heard_;
  while (soup_message_get_status(first.get()) == SOUP_STATUS_NONE) g_main_context_iteration(nullptr, TRUE);
  const std::string intake_uri = Adopt(g_uri_to_string(intake)).get();
  ASSERT_NE(intake_uri, callback_);
  const auto parsed = Adopt(g_uri_parse(intake_uri.c_str(), G_URI_FLAGS_NONE, nullptr));
  // The largest SEQ would outrank all that GUPnP sends after; one that it never gave, any of its own; and
  // one that it gave and has had answered is over.
  const std::string sid = std::string("SID: ") + kSid + "\r\n";
  Forge(parsed.get(), sid + "SEQ: 4294967295\r\n", "<e:property><Volume>99</Volume></e:property>");
  Forge(parsed.get(), sid + "SEQ: 7\r\n", "<e:property><Volume>98</Volume></e:property>");
  Forge(parsed.get(), sid + "SEQ: 0\r\n", "<e:property><Volume>97</Volume></e:property>");
  SendAsGupnp(1, "<e:property><Volume>11</Volume></e:property>");
  ASSERT_TRUE(RunUntilHeard("<Volume>11</Volume>")) << heard_;
  for (const char* forged : {"99", "98", "97"}) EXPECT_EQ(heard_.find(forged), std::string::npos) << heard_;
}

TEST_F(EventHubTest, FoldsInOnlyTheVariablesOfTheFirstEvent) {
  SendAsGupnp(0, "<e:property><Volume>10</Volume></e:property><e:property><Mute>0</Mute></e:property>");
  ASSERT_TRUE(RunUntilHeard("<Mute>0</Mute>")) << heard_;
  SendAsGupnp(1, "<e:property><Unknown>1</Unknown></e:property><e:property><Mute>1</Mute></e:property>");
  ASSERT_TRUE(RunUntilHeard("<Mute>1</Mute>")) << heard_;
  EXPECT_EQ(heard_.find("Unknown"), std::string::npos) << heard_;
}

}  // namespace
}  // namespace orvik::upnp
