#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "roon/runtime/list.h"
#include "roon/runtime/uv_handle.h"

namespace orvik::roon {

// Hands work from any thread to the thread of a libuv loop, in order. While the queue is not open, work is
// dropped, so a sender that shares ownership of the queue may outlive the loop.
class RC__PostQueue {
 public:
  using Work = std::function<void()>;

  // These three belong to the loop's thread. `open` returns the libuv result.
  int open(uv_loop_t* loop);
  void close();
  bool owns(const uv_handle_t* handle) const;

  void post(Work work);

  // Like post, except that work which comes from the thread that called claim_thread runs at once.
  void deliver(Work work);
  void claim_thread();

 private:
  void run_turn();
  std::optional<Work> take();

  std::mutex mutex_;
  RC__Handle<uv_async_t> wake_up_;  // changed under the mutex
  RC__List<Work> pending_;          // guarded by the mutex
  std::thread::id thread_;          // guarded by the mutex
  int nesting_ = 0;                 // the loop's thread only
};

}  // namespace orvik::roon
