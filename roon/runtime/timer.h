#pragma once

#include <chrono>
#include <functional>
#include <utility>

#include "roon/runtime/uv_handle.h"

namespace orvik::roon {

// A timer on a libuv loop. Its callback may stop, restart or destroy it.
class RC__Timer {
 public:
  RC__Timer() = default;
  RC__Timer(const RC__Timer&) = delete;
  RC__Timer& operator=(const RC__Timer&) = delete;

  // Replaces whatever was pending. A `repeat` of zero fires once.
  void start(uv_loop_t* loop, std::chrono::milliseconds delay, std::function<void()> callback,
             std::chrono::milliseconds repeat = {}) {
    callback_ = std::move(callback);
    if (!handle_) handle_.open(this, uv_timer_init, loop);
    uv_timer_start(handle_.get(), fire, delay.count(), repeat.count());
  }

  void stop() { handle_.close(); }

 private:
  static void fire(uv_timer_t* handle) {
    const auto callback = owner_of<RC__Timer>(handle)->callback_;
    callback();
  }

  std::function<void()> callback_;
  RC__Handle<uv_timer_t> handle_;
};

}  // namespace orvik::roon
