/*
 * Accepts connections on one thread and serves each on a thread of its own, which reads requests
 * in turn until the peer closes. A request is recorded and announced first, then waits while the
 * server is held, and only then goes to the handler for its answer. The mutex guards the record
 * and the hold flag, and one condition variable wakes both tests waiting for requests and held
 * connections.
 */
#include "zorev/tests/support/loopback_server.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <optional>
#include <utility>

namespace quarn::test {
namespace {

std::optional<LoopbackServer::Request> readRequest(int fd) {
  std::string head;
  // Reading byte by byte stops exactly after the blank line, so the body stays in the socket for
  // the second read.
  for (char c = 0; !head.ends_with("\r\n\r\n"); head += c) {
    if (recv(fd, &c, 1, 0) != 1) return std::nullopt;
  }
  LoopbackServer::Request request{.line = head.substr(0, head.find(" HTTP/1.1")),
                                  .headers = head.substr(head.find("\r\n"))};
  const std::string length_label = "Content-Length: ";
  if (const size_t at = head.find(length_label); at != std::string::npos) {
    request.body.resize(std::stoul(head.substr(at + length_label.size())));
    if (!request.body.empty()) recv(fd, request.body.data(), request.body.size(), MSG_WAITALL);
  }
  return request;
}

}  // namespace

LoopbackServer::LoopbackServer(Handler handler)
    : handler_(std::move(handler)), listener_(socket(AF_INET, SOCK_STREAM, 0)) {
  // A proxy that the machine is set up to use could not reach this server.
  [[maybe_unused]] static const int proxy_bypassed = setenv("no_proxy", "127.0.0.1", 1);

  // The port is left at zero, so the system picks a free one, and getsockname() reads it back for
  // url().
  sockaddr_in address{.sin_family = AF_INET, .sin_addr = {htonl(INADDR_LOOPBACK)}};
  auto* const generic = reinterpret_cast<sockaddr*>(&address);
  socklen_t size = sizeof address;
  EXPECT_EQ(bind(listener_.get(), generic, size), 0);
  EXPECT_EQ(listen(listener_.get(), SOMAXCONN), 0);
  EXPECT_EQ(getsockname(listener_.get(), generic, &size), 0);
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread(&LoopbackServer::acceptConnections, this);
}

LoopbackServer::~LoopbackServer() {
  // The order matters. Held threads are released, then the shutdown ends the blocked accept().
  // Only after the acceptor is joined do the two vectors stop growing and can be walked. Shutting
  // down the connections ends reads that would otherwise keep the joins waiting.
  hold(false);
  shutdown(listener_.get(), SHUT_RDWR);
  acceptor_.join();
  for (const auto& connection : connections_) shutdown(connection.get(), SHUT_RDWR);
  for (auto& thread : threads_) thread.join();
}

std::vector<LoopbackServer::Request> LoopbackServer::requests() { return waitForRequests(0); }

std::vector<LoopbackServer::Request> LoopbackServer::waitForRequests(size_t count) {
  std::unique_lock lock(mutex_);
  EXPECT_TRUE(changed_.wait_for(lock, std::chrono::seconds(40), [&] { return requests_.size() >= count; }));
  return requests_;
}

void LoopbackServer::hold(bool held) {
  const std::lock_guard lock(mutex_);
  held_ = held;
  changed_.notify_all();
}

void LoopbackServer::acceptConnections() {
  for (int fd = 0; (fd = accept(listener_.get(), nullptr, nullptr)) >= 0;) {
    // The vector owns the descriptor, and serve() only borrows its number, so it stays open until
    // the threads have been joined.
    connections_.emplace_back(fd);
    threads_.emplace_back(&LoopbackServer::serve, this, fd, static_cast<int>(connections_.size()));
  }
}

void LoopbackServer::serve(int fd, int connection) {
  while (auto request = readRequest(fd)) {
    request->connection = connection;
    {
      std::unique_lock lock(mutex_);
      requests_.push_back(*request);
      changed_.notify_all();
      changed_.wait(lock, [this] { return !held_; });
    }
    // Called without the lock, so a slow handler does not hold up other connections or requests().
    const Answer answer = handler_(*request);
    const size_t announced = answer.announced_length.value_or(answer.body.size());
    const std::string text = "HTTP/1.1 " + std::to_string(answer.status) +
                             " Scripted\r\nContent-Length: " + std::to_string(announced) + "\r\n\r\n" +
                             answer.body;
    // A client that has already gone must not end the test process with SIGPIPE.
    send(fd, text.data(), text.size(), MSG_NOSIGNAL);
  }
}

}  // namespace quarn::test
