#pragma once

#include <future>

#include "zorev/framework/message_core.h"

namespace quarn::test {

// Returns when a running service has handled what was posted to it, and what it posted to itself in turn.
inline void settle(MessageCore& service) {
  constexpr int kLongestChain = 3;
  for (int i = 0; i < kLongestChain; ++i) {
    const auto reached = std::make_shared<std::promise<void>>();
    auto future = reached->get_future();
    service.postWork([reached] { reached->set_value(); });
    future.wait();
  }
}

}  // namespace quarn::test
