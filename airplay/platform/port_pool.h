#pragma once

#include <deque>
#include <numeric>
#include <optional>

namespace airplay {

// Port numbers that are lent out in turn. Not thread-safe.
class PortPool {
 public:
  PortPool(int first, size_t count) : ports_(count) { std::iota(ports_.begin(), ports_.end(), first); }

  // The one that has been free for longest.
  std::optional<int> nextReusablePort() {
    if (ports_.empty()) return std::nullopt;
    const int port = ports_.front();
    ports_.pop_front();
    return port;
  }

  void HandBack(int port) { ports_.push_back(port); }

 private:
  std::deque<int> ports_;
};

}  // namespace airplay
