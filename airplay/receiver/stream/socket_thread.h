#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include "airplay/support/net/socket_options.h"
#include "utility/unique_fd.h"

namespace airplay {

// A thread that spends its life waiting for sockets, and that its owner can wake or stop at any time.
class SocketThread {
 public:
  struct Readable {
    bool first = false;
    bool second = false;
  };

  ~SocketThread() { Stop(); }

  // For the owner.
  OSStatus Start(const char* name, std::function<void()> body);
  void Wake();
  void Stop();
  bool running() const { return thread_.joinable(); }

  // For the body, which returns once this answers nothing. A socket of -1 is not watched.
  // Neither is readable after the time-out or a Wake.
  std::optional<Readable> Wait(SocketRef first, SocketRef second, std::chrono::microseconds timeout);

 private:
  orvik::UniqueFd cmdSock_;
  std::atomic<bool> quit_ = false;
  std::thread thread_;
};

}  // namespace airplay
