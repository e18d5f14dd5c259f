#include "sources/upnp/http_connections.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <libsoup/soup.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <filesystem>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "utility/glib_ptr.h"
#include "utility/unique_fd.h"

namespace orvik::upnp {
namespace {

constexpr char kRequest[] = "GET /description.xml HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
constexpr timeval kReadTimeout = {.tv_sec = 5};
constexpr char kStillOpen[] = "<still open>";

size_t OpenDescriptors() { return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}); }

// Counts the GSocket objects alive, through the class's own hooks: GLib counts instances only in debug
// builds.
class SocketCensus {
 public:
  SocketCensus() {
    auto* socket_class = G_OBJECT_CLASS(g_type_class_ref(G_TYPE_SOCKET));
    constructed_ = std::exchange(socket_class->constructed, [](GObject* object) {
      ++alive_;
      constructed_(object);
    });
    finalize_ = std::exchange(socket_class->finalize, [](GObject* object) {
      --alive_;
      finalize_(object);
    });
  }
  ~SocketCensus() {
    auto* socket_class = G_OBJECT_CLASS(g_type_class_peek(G_TYPE_SOCKET));
    socket_class->constructed = constructed_;
    socket_class->finalize = finalize_;
    g_type_class_unref(socket_class);
  }

  int alive() const { return alive_; }

 private:
  static inline void (*constructed_)(GObject*);
  static inline void (*finalize_)(GObject*);
  static inline std::atomic<int> alive_ = 0;
};

UniqueFd Connect(uint16_t port) {
  UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const sockaddr_in address = {
      .sin_family = AF_INET, .sin_port = htons(port), .sin_addr = {htonl(INADDR_LOOPBACK)}};
  if (connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) return {};
  setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &kReadTimeout, sizeof(kReadTimeout));
  return socket;
}

// Up to the server's close; what comes after the timeout is marked, so that a kept connection shows.
std::string ReadToEnd(int socket) {
  std::string answer;
  char chunk[512];
  ssize_t length;
  while ((length = recv(socket, chunk, sizeof(chunk), 0)) > 0) answer.append(chunk, length);
  if (length < 0) answer += kStillOpen;
  return answer;
}

class HttpConnectionsTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(soup_server_listen_local(server_.get(), 0, SOUP_SERVER_LISTEN_IPV4_ONLY, nullptr));
    soup_server_add_handler(server_.get(), nullptr, &Answer, nullptr, nullptr);
    GSList* uris = soup_server_get_uris(server_.get());
    port_ = g_uri_get_port(static_cast<GUri*>(uris->data));
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  }

  static void Answer(SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer) {
    soup_server_message_set_status(message, SOUP_STATUS_OK, nullptr);
    soup_server_message_set_response(message, "text/xml", SOUP_MEMORY_STATIC, "<root/>", 7);
  }

  // Opens `width` connections at a time, as control points do, and sends each one kept-alive request.
  std::vector<std::string> Ask(int rounds, int width) {
    std::vector<std::string> answers;
    std::atomic<bool> done = false;
    std::thread client([&] {
      for (int round = 0; round < rounds; ++round) {
        std::vector<UniqueFd> sockets;
        for (int i = 0; i < width; ++i) sockets.push_back(Connect(port_));
        for (const UniqueFd& socket : sockets)
          send(socket.get(), kRequest, sizeof(kRequest) - 1, MSG_NOSIGNAL);
        for (const UniqueFd& socket : sockets) answers.push_back(ReadToEnd(socket.get()));
        if (answers.back().ends_with(kStillOpen)) break;
      }
      done = true;
      g_main_context_wakeup(nullptr);
    });
    while (!done) g_main_context_iteration(nullptr, TRUE);
    client.join();
    return answers;
  }

  SocketCensus sockets_;
  GPtr<SoupServer> server_ = Adopt(soup_server_new(nullptr, nullptr));
  uint16_t port_ = 0;
};

TEST_F(HttpConnectionsTest, AnswersEachConnectionClosesItAndKeepsNothingOfIt) {
  const size_t descriptors = OpenDescriptors();
  ASSERT_EQ(sockets_.alive(), 1);
  BoundHttpConnections(server_.get());

  const std::vector<std::string> answers = Ask(40, 3);
  ASSERT_EQ(answers.size(), 120u);
  for (const std::string& answer : answers) {
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << answer;
    EXPECT_NE(answer.find("\r\nConnection: close\r\n"), std::string::npos) << answer;
    EXPECT_TRUE(answer.ends_with("\r\n\r\n<root/>")) << answer;
  }
  EXPECT_EQ(OpenDescriptors(), descriptors);
  EXPECT_EQ(sockets_.alive(), 1);

  server_.reset();
  EXPECT_EQ(OpenDescriptors(), descriptors - 1);
  EXPECT_EQ(sockets_.alive(), 0);
}

}  // namespace
}  // namespace orvik::upnp
