#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>

namespace orvik {

// Lets a complaint that a peer can repeat at will (out of descriptors, a full queue) reach the log at most
// once an interval, so that the log says what went wrong without filling the disk. Any thread; guarded by its
// own mutex.
class OncePerInterval {
 public:
  using Clock = std::chrono::steady_clock;

  explicit OncePerInterval(Clock::duration interval = std::chrono::seconds(1)) : interval_(interval) {}

  // The number of complaints held back since the last one let through, when this one may be logged at `now`;
  // none when it is to be dropped.
  std::optional<std::uint64_t> Take(Clock::time_point now = Clock::now()) {
    std::lock_guard lock(mutex_);
    if (last_ && now - *last_ < interval_) {
      ++held_back_;
      return std::nullopt;
    }
    last_ = now;
    return std::exchange(held_back_, 0);
  }

 private:
  const Clock::duration interval_;
  std::mutex mutex_;
  std::optional<Clock::time_point> last_;
  std::uint64_t held_back_ = 0;
};

}  // namespace orvik
