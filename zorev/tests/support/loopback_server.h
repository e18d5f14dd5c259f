#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "utility/unique_fd.h"

namespace quarn::test {

// A scripted HTTP/1.1 server on a free loopback port, with a thread for each connection.
class LoopbackServer {
 public:
  struct Request {
    std::string line;  // "GET /path?query"
    std::string headers;
    std::string body;
    int connection = 0;  // counts from 1
  };

  struct Answer {
    int status = 200;
    std::string body;
    std::optional<size_t> announced_length;  // the Content-Length sent, if not the body's
  };

  // May run on several threads at once.
  using Handler = std::function<Answer(const Request&)>;

  explicit LoopbackServer(Handler handler);
  ~LoopbackServer();

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<Request> requests();
  std::vector<Request> waitForRequests(size_t count);
  // While the server is held, requests are recorded but not answered.
  void hold(bool held);

 private:
  void acceptConnections();
  void serve(int fd, int connection);

  const Handler handler_;
  orvik::UniqueFd listener_;
  int port_ = 0;
  std::thread acceptor_;
  std::vector<orvik::UniqueFd> connections_;  // the acceptor's, like the next
  std::vector<std::thread> threads_;

  std::mutex mutex_;  // guards everything below
  std::condition_variable changed_;
  std::vector<Request> requests_;
  bool held_ = false;
};

}  // namespace quarn::test
