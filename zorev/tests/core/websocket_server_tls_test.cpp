#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/base_sink.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

#include "utility/unique_fd.h"
#include "zorev/clientcomm/peer_links.h"
#include "zorev/clientcomm/websocket_server_tls.h"
#include "zorev/common/log.h"
#include "zorev/identity/cert_key_store.h"

namespace quarn::test {
namespace {

constexpr char kPassphrase[] = "websocket-server-test";
constexpr int kCloseOpcode = 0x8;
constexpr int kPolicyViolation = 1008;
constexpr size_t kPingsSent = 16384;
constexpr int kMessageTooBig = 1009;
constexpr int kNormalClosure = 1000;
// A client's close frame with status 1000, masked with a key of zeros.
constexpr char kCloseFrame[] = {'\x88', '\x82', 0, 0, 0, 0, '\x03', '\xe8'};
constexpr std::uint64_t kMessageLimit = 32'000'000;

uint16_t freePort() {
  const orvik::UniqueFd probe(socket(AF_INET6, SOCK_STREAM, 0));
  sockaddr_in6 address{.sin6_family = AF_INET6};
  socklen_t length = sizeof address;
  bind(probe.get(), reinterpret_cast<const sockaddr*>(&address), length);
  getsockname(probe.get(), reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin6_port);
}

struct NoDelegate : WebsocketServer::Delegate {
  void onOpen(SocketId id) override {
    const std::lock_guard lock(mutex);
    opened.push_back(id);
    arrived.notify_all();
  }
  void onReceivePacket(SocketId, const std::string& text) override {
    const std::lock_guard lock(mutex);
    received.push_back(text.size());
    arrived.notify_all();
  }
  void onClose(SocketId) override {
    const std::lock_guard lock(mutex);
    ++closes;
  }

  // The sizes of the first `count` messages received, or as many as came within a generous while.
  std::vector<size_t> sizes(size_t count) {
    std::unique_lock lock(mutex);
    arrived.wait_for(lock, std::chrono::seconds(30), [&] { return received.size() >= count; });
    return received;
  }

  std::vector<SocketId> ids() {
    const std::lock_guard lock(mutex);
    return opened;
  }

  // The first link's id, once it has opened.
  std::optional<SocketId> firstOpened() {
    std::unique_lock lock(mutex);
    arrived.wait_for(lock, std::chrono::seconds(30), [&] { return !opened.empty(); });
    return opened.empty() ? std::nullopt : std::optional(opened.front());
  }

  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<size_t> received;  // guarded by mutex
  std::vector<SocketId> opened;  // guarded by mutex, in the order of opening
  size_t closes = 0;             // guarded by mutex
};

constexpr char kFinalText = '\x81';
constexpr char kFirstText = '\x01';

// The header of a client's data frame, masked with a key of zeros so that the payload goes as it is.
std::string frameHeader(std::uint64_t length, char first = kFinalText) {
  std::string header{first, '\xff'};
  for (int shift = 56; shift >= 0; shift -= 8) header += static_cast<char>(length >> shift);
  return header + std::string(4, '\0');
}

// A TLS WebSocket client that reads only when told to, with the smallest receive buffer the kernel allows.
class Peer {
 public:
  // From 127.0.0.1, or another loopback address, which the server counts as another peer; `with_request` goes
  // in the same write as the upgrade request.
  explicit Peer(uint16_t port, in_addr_t from = INADDR_LOOPBACK, std::string_view with_request = {}) {
    EXPECT_TRUE(connectTls(port, from));
    EXPECT_TRUE(
        write("GET / HTTP/1.1\r\nHost: localhost\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n" +
              std::string(with_request)));
    // A server that ends the connection fails the test rather than spinning it.
    std::string reply;
    for (std::string more; reply.find("\r\n\r\n") == std::string::npos && !(more = read()).empty();)
      reply += more;
    EXPECT_NE(reply.find(" 101 "), std::string::npos) << reply;
  }
  ~Peer() {
    SSL_free(tls_);
    SSL_CTX_free(context_);
  }

  sockaddr_in local() const {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    getsockname(socket_.get(), reinterpret_cast<sockaddr*>(&address), &length);
    return address;
  }

  // Whether a newcomer from 127.0.0.1 is given a place: the server ends a refused connection before its TLS
  // handshake.
  static bool admitted(uint16_t port) { return Peer().connectTls(port, INADDR_LOOPBACK); }

  bool write(std::string_view bytes) {
    return SSL_write(tls_, bytes.data(), bytes.size()) == int(bytes.size());
  }
  std::string read() {
    char buffer[1 << 16];
    const int count = SSL_read(tls_, buffer, sizeof buffer);
    return count > 0 ? std::string(buffer, count) : std::string();
  }

 private:
  Peer() = default;

  bool connectTls(uint16_t port, in_addr_t from) {
    const sockaddr_in source{.sin_family = AF_INET, .sin_addr = {htonl(from)}};
    EXPECT_EQ(bind(socket_.get(), reinterpret_cast<const sockaddr*>(&source), sizeof source), 0);
    SSL_CTX_set_verify(context_, SSL_VERIFY_NONE, nullptr);
    const int smallest = 1;
    setsockopt(socket_.get(), SOL_SOCKET, SO_RCVBUF, &smallest, sizeof smallest);
    const timeval patience{.tv_sec = 30};  // a server that never closes fails the test rather than hanging it
    setsockopt(socket_.get(), SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    const sockaddr_in address{
        .sin_family = AF_INET, .sin_port = htons(port), .sin_addr = {htonl(INADDR_LOOPBACK)}};
    EXPECT_EQ(connect(socket_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    SSL_set_fd(tls_, socket_.get());
    return SSL_connect(tls_) == 1;
  }

  SSL_CTX* context_ = SSL_CTX_new(TLS_client_method());
  orvik::UniqueFd socket_{::socket(AF_INET, SOCK_STREAM, 0)};
  SSL* tls_ = SSL_new(context_);
};

// The close code of the first close frame in what a server sent; none if it sent none.
std::optional<int> closeCode(std::string_view frames) {
  while (frames.size() >= 2) {
    const size_t length =
        static_cast<unsigned char>(frames[1]) & 0x7f;  // a server's control frames are short
    if ((frames[0] & 0x0f) == kCloseOpcode && frames.size() >= 4) {
      return static_cast<unsigned char>(frames[2]) << 8 | static_cast<unsigned char>(frames[3]);
    }
    if (length >= 126 || frames.size() < 2 + length) return std::nullopt;
    frames.remove_prefix(2 + length);
  }
  return std::nullopt;
}

// Counts the lines of the log that hold a text.
class LineCounter : public spdlog::sinks::base_sink<std::mutex> {
 public:
  explicit LineCounter(std::string text) : text_(std::move(text)) {}

  size_t count() {
    const std::lock_guard lock(mutex_);
    return count_;
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& message) override {
    count_ +=
        std::string_view(message.payload.data(), message.payload.size()).find(text_) != std::string::npos;
  }
  void flush_() override {}

 private:
  const std::string text_;
  size_t count_ = 0;  // guarded by the base's mutex
};

class TlsServer : public testing::Test {
 protected:
  TlsServer() {
    const auto store = std::filesystem::temp_directory_path() / ("zorev-store-" + std::to_string(getpid()));
    setenv("ORVIK_ZOREV_STORE_PASSPHRASE", kPassphrase, 1);
    // As in the daemon: peers write on links that the server has ended.
    std::signal(SIGPIPE, SIG_IGN);
    const std::string make =
        std::string(ORVIK_SOURCE_DIR "/zorev/identity/make-credential-store ") + store.string();
    EXPECT_EQ(std::system((make + " 2>/dev/null").c_str()), 0);
    CertKeyStore::customCertificateFile = store;
    // The logger's sinks are no safer to change than any vector while the server's thread logs.
    QuarnLogger::getLogger()->sinks().push_back(accept_errors);
    QuarnLogger::getLogger()->sinks().push_back(send_errors);
    server.setDelegate(delegate);
    server.start(port, 0);
    std::filesystem::remove(store);
  }
  ~TlsServer() override {
    server.stop();
    QuarnLogger::getLogger()->sinks().pop_back();
    QuarnLogger::getLogger()->sinks().pop_back();
  }

  const uint16_t port = freePort();
  const std::shared_ptr<LineCounter> accept_errors =
      std::make_shared<LineCounter>("[WebsocketServer Accept Error] ");
  const std::shared_ptr<LineCounter> send_errors =
      std::make_shared<LineCounter>("[WebsocketServer Send Error] ");
  std::shared_ptr<NoDelegate> delegate = std::make_shared<NoDelegate>();
  WebsocketServerTls server;
};

TEST_F(TlsServer, APeerThatPingsAndDoesNotReadIsClosedWithPolicyViolation) {
  Peer peer(port);
  // Masked pings with the longest payload a control frame may carry, whose pongs fill the kernel's buffers
  // and then more than the bound lets wait behind them. The peer stops before the server closes, which would
  // otherwise reset the connection under the close frame.
  std::string ping = {'\x89', '\xfd', 0, 0, 0, 0};
  ping.append(125, 'p');
  std::string pings;
  for (size_t count = 0; count < kPingsSent; ++count) pings += ping;
  ASSERT_TRUE(peer.write(pings));

  std::string received;
  for (std::string more; !(more = peer.read()).empty();) received += more;
  EXPECT_EQ(closeCode(received), kPolicyViolation);
  EXPECT_LT(received.size(), kPingsSent * (ping.size() - 4));
}

TEST_F(TlsServer, OutOfDescriptorsAcceptingRestsReportsOnceASecondAndRecovers) {
  constexpr int kWaiting = 4;
  std::vector<orvik::UniqueFd> waiting;
  for (int i = 0; i < kWaiting; ++i) waiting.emplace_back(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  testing::internal::CaptureStderr();  // the library's own log
  const sockaddr_in address{
      .sin_family = AF_INET, .sin_port = htons(port), .sin_addr = {htonl(INADDR_LOOPBACK)}};
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  // The lowest free descriptor is the next that the server would get; a limit there leaves it none. Meanwhile
  // the test does no more than it must, since the sanitizers need descriptors for some of their checks.
  const int lowest_free = dup(0);
  close(lowest_free);
  const rlimit starved{.rlim_cur = static_cast<rlim_t>(lowest_free), .rlim_max = limit.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &starved), 0);
  int connected = 0;
  for (const auto& socket : waiting)
    connected += connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  // The span over which the reports are counted.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
  const size_t reports = accept_errors->count();
  EXPECT_EQ(connected, kWaiting);
  EXPECT_GE(reports, 1u);
  EXPECT_LE(reports, 4u);
  Peer recovered(port);  // its handshake completes, or it fails the test
  const std::string library_log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(library_log.find("remote endpoint"), std::string::npos) << "a failed accept is no connection";
}

TEST_F(TlsServer, AMessageAtTheLimitArrivesWhole) {
  Peer peer(port);
  ASSERT_TRUE(peer.write(frameHeader(kMessageLimit) + std::string(kMessageLimit, 'a')));
  EXPECT_EQ(delegate->sizes(1), std::vector<size_t>{kMessageLimit});
}

TEST_F(TlsServer, FramesInTheUpgradeRequestsWriteArriveWhole) {
  // A short message, then the start of a long one that is cut into pieces; the rest follows after the
  // upgrade.
  constexpr std::uint64_t kLong = 100'000;
  constexpr std::uint64_t kWithRequest = 10'000;
  Peer peer(port, INADDR_LOOPBACK,
            std::string{kFinalText, '\x85', 0, 0, 0, 0} + "hello" + frameHeader(kLong) +
                std::string(kWithRequest, 'a'));
  ASSERT_TRUE(peer.write(std::string(kLong - kWithRequest, 'a')));
  EXPECT_EQ(delegate->sizes(2), (std::vector<size_t>{5, kLong}));
}

TEST_F(TlsServer, ALinkPastWhatItsPeersMessagesMayHoldIsClosedWithMessageTooBig) {
  // The library grows its buffer for this part to 16 MiB, and the next link's to 32 MiB past 16 MiB.
  constexpr std::uint64_t kFirstPart = 12 << 20;
  constexpr std::uint64_t kBeyond = PeerLinks::kHeldPerPeer - kFirstPart + 1;
  static_assert(kBeyond < kMessageLimit);
  Peer holding(port);
  Peer beyond(port);
  // The first frame of a message, and a ping; the pong comes once the server has taken in the frame.
  ASSERT_TRUE(holding.write(frameHeader(kFirstPart, kFirstText) + std::string(kFirstPart, 'a')));
  ASSERT_TRUE(holding.write(std::string{'\x89', '\x80', 0, 0, 0, 0}));
  EXPECT_FALSE(holding.read().empty());
  // It may find the link closed before it has written it all.
  beyond.write(frameHeader(kMessageLimit) + std::string(kBeyond, 'b'));
  std::string frames;
  for (std::string more; !closeCode(frames) && !(more = beyond.read()).empty();) frames += more;
  EXPECT_EQ(closeCode(frames), kMessageTooBig);
  // Another host's message at the limit is taken all the same.
  Peer other(port, INADDR_LOOPBACK + 1);
  ASSERT_TRUE(other.write(frameHeader(kMessageLimit) + std::string(kMessageLimit, 'c')));
  EXPECT_EQ(delegate->sizes(1), std::vector<size_t>{kMessageLimit});
}

TEST_F(TlsServer, APeerBeyondItsLinksIsClosedAtOnceAndQuietly) {
  std::vector<std::unique_ptr<Peer>> links;
  for (size_t i = 0; i < PeerLinks::kLinksPerPeer; ++i) links.push_back(std::make_unique<Peer>(port));
  testing::internal::CaptureStderr();  // the library's own log
  const orvik::UniqueFd beyond(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const timeval patience{.tv_sec = 30};
  setsockopt(beyond.get(), SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  const sockaddr_in address{
      .sin_family = AF_INET, .sin_port = htons(port), .sin_addr = {htonl(INADDR_LOOPBACK)}};
  ASSERT_EQ(connect(beyond.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  char byte;
  EXPECT_EQ(read(beyond.get(), &byte, 1), 0) << "closed before its handshake";
  links.pop_back();
  // Its place comes back once the server has seen it go.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!Peer::admitted(port) && std::chrono::steady_clock::now() < deadline) {
  }
  EXPECT_LT(std::chrono::steady_clock::now(), deadline) << "the place did not come back";
  EXPECT_EQ(testing::internal::GetCapturedStderr().find("remote endpoint"), std::string::npos);
}

TEST_F(TlsServer, ALinkClosedWithTheHandshakeGivesItsPlaceBackAtOnce) {
  // Each waits for the server to end the connection, as an app does once it has the server's close frame.
  std::vector<std::unique_ptr<Peer>> closed;
  for (size_t i = 0; i < PeerLinks::kLinksPerPeer; ++i) {
    closed.push_back(std::make_unique<Peer>(port));
    ASSERT_TRUE(closed.back()->write({kCloseFrame, sizeof kCloseFrame}));
    EXPECT_EQ(closeCode(closed.back()->read()), kNormalClosure);
  }
  Peer newcomer(port);  // its upgrade is answered, or it fails the test
  for (const auto& peer : closed) EXPECT_EQ(peer->read(), "") << "the server ended the connection";
}

// The server's end of a peer's connection, which is in this process: the listener is dual-stack, so it sees
// the peer's address mapped.
int serverEndOf(const Peer& peer) {
  const sockaddr_in wanted = peer.local();
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::stoi(entry.path().filename());
    sockaddr_in6 remote{};
    socklen_t length = sizeof remote;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&remote), &length) != 0 || remote.sin6_family != AF_INET6)
      continue;
    if (remote.sin6_port == wanted.sin_port && IN6_IS_ADDR_V4MAPPED(&remote.sin6_addr) &&
        std::memcmp(&remote.sin6_addr.s6_addr[12], &wanted.sin_addr, sizeof wanted.sin_addr) == 0)
      return fd;
  }
  return -1;
}

TEST_F(TlsServer, WhatIsSentToALinkThatIsClosingIsPassedOverQuietly) {
  constexpr size_t kUnreadMessages = 8;
  constexpr size_t kMessage = 64 << 10;
  constexpr int kSmallestBuffer = 1;
  constexpr int kLateSends = 3;
  Peer peer(port);
  const auto opened = delegate->firstOpened();
  ASSERT_TRUE(opened);
  // With the kernel's buffers small and the peer not reading, these wait in the server, and its answer to
  // the peer's close frame waits behind them: the link is closing, and still listed, until the peer reads.
  const int server_end = serverEndOf(peer);
  ASSERT_GE(server_end, 0);
  ASSERT_EQ(setsockopt(server_end, SOL_SOCKET, SO_SNDBUF, &kSmallestBuffer, sizeof kSmallestBuffer), 0);
  for (size_t i = 0; i < kUnreadMessages; ++i) server.sendPacket(*opened, std::string(kMessage, 'm'));
  // A message in the same write tells when the server has taken in the close frame behind it.
  ASSERT_TRUE(peer.write(std::string{kFinalText, '\x84', 0, 0, 0, 0} + "sync" +
                         std::string(kCloseFrame, sizeof kCloseFrame)));
  ASSERT_EQ(delegate->sizes(1), std::vector<size_t>{4});
  for (int i = 0; i < kLateSends; ++i) server.sendPacket(*opened, "late");
  std::string received;
  for (std::string more; !(more = peer.read()).empty();) received += more;
  EXPECT_EQ(received.find("late"), std::string::npos);
  EXPECT_TRUE(received.ends_with("\x88\x02\x03\xe8")) << "the answer to its close frame comes last";
  EXPECT_EQ(send_errors->count(), 0u);
}

TEST_F(TlsServer, ALinkWhoseCloseCannotBeDoneKeepsItsPlaceUntilItIsLetGo) {
  constexpr size_t kUnreadMessages = 8;
  constexpr size_t kMessage = 64 << 10;
  constexpr int kSmallestBuffer = 1;
  // Peers that close but read nothing, with what the server sent them waiting in front of its answer: the
  // library gives up on the handshake, and then on ending the connection, a few seconds apart.
  std::vector<std::unique_ptr<Peer>> stuck;
  for (size_t i = 0; i < PeerLinks::kLinksPerPeer; ++i) {
    stuck.push_back(std::make_unique<Peer>(port));
    const int server_end = serverEndOf(*stuck.back());
    ASSERT_GE(server_end, 0);
    ASSERT_EQ(setsockopt(server_end, SOL_SOCKET, SO_SNDBUF, &kSmallestBuffer, sizeof kSmallestBuffer), 0);
  }
  // The server lists a link just after it has told the delegate.
  const auto listed = [&] { return std::ranges::count(server.dump(), '\n'); };
  for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
       listed() < std::ptrdiff_t{PeerLinks::kLinksPerPeer};) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << server.dump();
  }
  for (const SocketId id : delegate->ids()) {
    for (size_t i = 0; i < kUnreadMessages; ++i) server.sendPacket(id, std::string(kMessage, 'm'));
  }
  for (const auto& peer : stuck) ASSERT_TRUE(peer->write({kCloseFrame, sizeof kCloseFrame}));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!Peer::admitted(port)) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the place did not come back";
  }
  {
    const std::lock_guard lock(delegate->mutex);
    EXPECT_GT(delegate->closes, 0u) << "a place came back before its link was let go";
  }
  // And the server lets go of the connections themselves, though their peers still hold them open.
  const auto held = [&] {
    return std::ranges::count_if(stuck, [](const auto& peer) { return serverEndOf(*peer) >= 0; });
  };
  while (held() > 0) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << held() << " connections kept";
  }
}

}  // namespace
}  // namespace quarn::test
