/*
 * Runs a SoupServer on the loopback and checks from the peer's side what BoundHttpConnections does
 * to its connections: how many one address may hold, how large a body may be, when a connection
 * closes and what is left of it. The server's loop turns on the test's thread inside WhileServing,
 * while the client lambda makes blocking socket calls on a second one; what the lambda writes is
 * read after that thread is joined. The fixture starts the server listening, and each test calls
 * BoundHttpConnections before it opens a connection.
 */
#include "sources/upnp/http_connections.h"

#include <gtest/gtest.h>
#include <libsoup/soup.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sources/tests/loopback_client.h"
#include "sources/upnp/http_links.h"
#include "utility/glib_ptr.h"
#include "utility/unique_fd.h"

namespace orvik::upnp {
namespace {

// HTTP/1.1 without a Connection header asks for the connection to be kept, so a close is the
// server's doing. The sends use sizeof - 1 to leave the terminating null off the wire.
constexpr char kRequest[] = "GET /description.xml HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

// The directory being walked is itself open and counted; that extra one is in each result and
// cancels out when two are compared.
size_t OpenDescriptors() { return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}); }

// Counts the GSocket objects alive, through the class's own hooks: GLib counts instances only in debug
// builds.
class SocketCensus {
 public:
  // Taking a reference creates the class if need be and keeps it, with its changed hooks, until
  // the destructor. The exchange hands back the old hook, which the new one calls so that the
  // socket is still set up.
  SocketCensus() {
    auto* socket_class = G_OBJECT_CLASS(g_type_class_ref(G_TYPE_SOCKET));
    constructed_ = std::exchange(socket_class->constructed, [](GObject* object) {
      ++alive_;
      constructed_(object);
    });
    // The object is gone once the old finalize has run, so the count drops first.
    finalize_ = std::exchange(socket_class->finalize, [](GObject* object) {
      --alive_;
      finalize_(object);
    });
  }
  ~SocketCensus() {
    // Peeking is enough, as the constructor's reference still holds the class; it is given back
    // after the old hooks are in place again.
    auto* socket_class = G_OBJECT_CLASS(g_type_class_peek(G_TYPE_SOCKET));
    socket_class->constructed = constructed_;
    socket_class->finalize = finalize_;
    g_type_class_unref(socket_class);
  }

  int alive() const { return alive_; }

 private:
  // Static because the hooks are plain function pointers with no room for an instance. One census
  // at a time, therefore: a second would save the first one's hook as the original, and the hook
  // would call itself.
  static inline void (*constructed_)(GObject*);
  static inline void (*finalize_)(GObject*);
  static inline std::atomic<int> alive_ = 0;
};

class HttpConnectionsTest : public testing::Test {
 protected:
  void SetUp() override {
    port_ = ListenLocal(server_.get());
    ASSERT_NE(port_, 0);
    // A null path takes the requests that no other handler does, so /description.xml and /control
    // both end here.
    soup_server_add_handler(server_.get(), nullptr, &Answer, nullptr, nullptr);
  }

  static void Answer(SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer) {
    soup_server_message_set_status(message, SOUP_STATUS_OK, nullptr);
    soup_server_message_set_response(message, "text/xml", SOUP_MEMORY_STATIC, "<root/>", 7);
  }

  // Opens `width` connections at a time, as control points do, and sends each one kept-alive request.
  std::vector<std::string> Ask(int rounds, int width) {
    std::vector<std::string> answers;
    WhileServing([&] {
      for (int round = 0; round < rounds; ++round) {
        std::vector<UniqueFd> sockets;
        // The whole round is connected before the first request goes out, so the server has
        // `width` connections at once. They close on this side when the vector goes, before the
        // next round.
        for (int i = 0; i < width; ++i) sockets.push_back(Connect(port_));
        for (const UniqueFd& socket : sockets)
          send(socket.get(), kRequest, sizeof(kRequest) - 1, MSG_NOSIGNAL);
        for (const UniqueFd& socket : sockets) answers.push_back(ReadToEnd(socket.get()));
        // Finding a connection still open costs a full kReadTimeout, so the rounds stop there
        // rather than pay it again and again.
        if (answers.back().ends_with(kStillOpen)) break;
      }
    });
    return answers;
  }

  // Stands before server_ because members are built in order and destroyed in reverse: the hooks
  // are in place before the server exists and go after it has.
  SocketCensus sockets_;
  GPtr<SoupServer> server_ = Adopt(soup_server_new(nullptr, nullptr));
  uint16_t port_ = 0;
};

TEST_F(HttpConnectionsTest, AnswersEachConnectionClosesItAndKeepsNothingOfIt) {
  const size_t descriptors = OpenDescriptors();
  // The one socket is the listener that SetUp opened.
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
  // One less than before, since the listener's descriptor goes with the server.
  EXPECT_EQ(OpenDescriptors(), descriptors - 1);
  EXPECT_EQ(sockets_.alive(), 0);
}

TEST_F(HttpConnectionsTest, ClosesAConnectionPastTheCapOfItsAddressAndServesTheOthers) {
  BoundHttpConnections(server_.get());
  std::vector<UniqueFd> held;
  std::string refused, served;
  WhileServing([&] {
    for (size_t i = 0; i < kMaxHttpLinksPerAddress; ++i) held.push_back(Connect(port_));
    const UniqueFd extra = Connect(port_);
    refused = ReadToEnd(extra.get());
    send(held.front().get(), kRequest, sizeof(kRequest) - 1, MSG_NOSIGNAL);
    served = ReadToEnd(held.front().get());
  });
  // Empty means closed without a word; a connection kept open or reset would have left kStillOpen
  // here.
  EXPECT_EQ(refused, "");
  EXPECT_TRUE(served.starts_with("HTTP/1.1 200 OK\r\n")) << served;
}

TEST_F(HttpConnectionsTest, RefusesABodyPastTheBoundOrOfNoLengthBeforeItComes) {
  BoundHttpConnections(server_.get());
  // 262145 is one byte past 256 KiB, a size that the next test shows to be served.
  const struct {
    std::string_view header;
    std::string_view status;
  } kCases[] = {
      {"Content-Length: 104857600", "HTTP/1.1 413 "},
      {"Content-Length: 262145", "HTTP/1.1 413 "},
      {"Content-Length: 7", "HTTP/1.1 200 "},
  };
  for (const auto& [header, status] : kCases) {
    const std::string post =
        "POST /control HTTP/1.1\r\nHost: 127.0.0.1\r\n" + std::string(header) + "\r\n\r\n";
    std::string answer;
    WhileServing([&] {
      const UniqueFd socket = Connect(port_);
      send(socket.get(), post.data(), post.size(), MSG_NOSIGNAL);
      // The refused cases send no body, so their 413 has to come on the header alone.
      if (header.ends_with(" 7")) send(socket.get(), "<root/>", 7, MSG_NOSIGNAL);
      answer = ReadToEnd(socket.get());
    });
    EXPECT_TRUE(answer.starts_with(status)) << header << ": " << answer;
  }
}

// A body sent straight after its header, declared or chunked (as control points may send a SOAP action): one
// within the bound is served, and one past it is cut as soon as it is known to pass, however much more the
// peer would send.
TEST_F(HttpConnectionsTest, ServesABodyWithinTheBoundAndCutsOnePastItWhileItIsSent) {
  BoundHttpConnections(server_.get());
  constexpr size_t kPiece = 0x10000;
  const std::string raw(kPiece, 'x');
  const std::string chunk = "10000\r\n" + raw + "\r\n";  // its size line says it in hex
  constexpr char kChunked[] = "Transfer-Encoding: chunked";
  constexpr char kLastChunk[] = "0\r\n\r\n";
  // Four pieces of 0x10000 bytes make 262144, the most that is served; 1600 make 104857600, the
  // length declared in the last case.
  const struct {
    std::string_view header;
    const std::string& piece;
    size_t pieces;
    std::string_view tail;
    std::string_view status;
  } kCases[] = {
      {kChunked, chunk, 1, kLastChunk, "HTTP/1.1 200 "},
      {kChunked, chunk, 4, kLastChunk, "HTTP/1.1 200 "},
      {kChunked, chunk, 1600, kLastChunk, "HTTP/1.1 413 "},
      {"Content-Length: 104857600", raw, 1600, "", "HTTP/1.1 413 "},
  };
  for (const auto& [header, piece, pieces, tail, status] : kCases) {
    std::string answer;
    size_t sent = 0;
    WhileServing([&] {
      const UniqueFd socket = Connect(port_);
      const std::string head =
          "POST /control HTTP/1.1\r\nHost: 127.0.0.1\r\n" + std::string(header) + "\r\n\r\n";
      send(socket.get(), head.data(), head.size(), MSG_NOSIGNAL);
      // A send that fails or falls short means the server has closed or stopped reading, and ends
      // the loop. MSG_NOSIGNAL makes a closed connection an error here instead of a SIGPIPE that
      // would end the test program.
      while (sent < pieces && send(socket.get(), piece.data(), piece.size(), MSG_NOSIGNAL) ==
                                  static_cast<ssize_t>(piece.size()))
        ++sent;
      if (sent == pieces) send(socket.get(), tail.data(), tail.size(), MSG_NOSIGNAL);
      answer = ReadToEnd(socket.get());
    });
    EXPECT_TRUE(answer.starts_with(status)) << header << ", " << pieces << " pieces: " << answer;
    if (status.ends_with("413 ")) {
      EXPECT_LT(sent, pieces) << header;  // the connection was closed before the body's end
    }
  }
}

// Out of descriptors, accept fails at once for as long as the connection waits: the server must rest rather
// than go round the loop, and serve the connection once descriptors are back.
TEST_F(HttpConnectionsTest, OutOfDescriptorsRestsAndServesTheWaitingConnectionOnceTheyAreBack) {
  BoundHttpConnections(server_.get());
  const UniqueFd waiting = Connect(port_);  // the kernel completes it before any accept
  ASSERT_TRUE(waiting);
  send(waiting.get(), kRequest, sizeof(kRequest) - 1, MSG_NOSIGNAL);

  rlimit limit;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  // A copy, so the hard limit stays as it was and the soft one can be raised back to its old value
  // later.
  rlimit low = limit;
  low.rlim_cur = OpenDescriptors() + 16;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  std::vector<UniqueFd> hogs;
  for (UniqueFd hog(dup(waiting.get())); hog; hog = UniqueFd(dup(waiting.get())))
    hogs.push_back(std::move(hog));
  // Saved before later calls can change errno, and checked once the limit is back.
  const int full = errno;

  bool over = false;
  const auto source = Adopt(g_timeout_source_new_seconds(3));
  g_source_set_callback(
      source.get(),
      [](gpointer flag) {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &over, nullptr);
  g_source_attach(source.get(), nullptr);
  // Counts the iterations that dispatched something. A listener left ready in the loop would
  // return at once each time and run far past the bound.
  int turns = 0;
  while (!over) turns += g_main_context_iteration(nullptr, TRUE);
  hogs.clear();
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
  EXPECT_EQ(full, EMFILE);
  EXPECT_LT(turns, 30) << "the loop went round " << turns << " times in 3 s";

  std::string answer;
  // The request has waited in the kernel since before the shortage, so the peer has nothing more
  // to send.
  WhileServing([&] { answer = ReadToEnd(waiting.get()); });
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << answer;
}

}  // namespace
}  // namespace orvik::upnp
