#include "roon/runtime/post_queue.h"

#include "utility/scope_exit.h"

namespace orvik::roon {
namespace {

// Work that keeps causing more work goes through the queue before it can exhaust the stack.
constexpr int kDeepestNesting = 2;
// A sender that never pauses must not keep the loop from its sockets and timers.
constexpr int kMostWorkPerTurn = 256;

}  // namespace

int RC__PostQueue::open(uv_loop_t* loop) {
  const std::lock_guard lock(mutex_);
  return wake_up_.open(this, uv_async_init, loop,
                       [](uv_async_t* handle) { owner_of<RC__PostQueue>(handle)->run_turn(); });
}

void RC__PostQueue::close() {
  RC__List<Work> dropped;
  const std::lock_guard lock(mutex_);
  wake_up_.close();
  dropped.swap(pending_);
}

bool RC__PostQueue::owns(const uv_handle_t* handle) const { return handle->data == this; }

void RC__PostQueue::post(Work work) {
  const std::lock_guard lock(mutex_);
  if (!wake_up_) return;
  pending_.push_back(std::move(work));
  uv_async_send(wake_up_.get());
}

void RC__PostQueue::deliver(Work work) {
  std::unique_lock lock(mutex_);
  const bool at_once = wake_up_ && thread_ == std::this_thread::get_id() && nesting_ < kDeepestNesting;
  lock.unlock();
  if (!at_once) return post(std::move(work));
  ++nesting_;
  const ScopeExit leave([this] { --nesting_; });
  work();
}

void RC__PostQueue::claim_thread() {
  const std::lock_guard lock(mutex_);
  thread_ = std::this_thread::get_id();
}

void RC__PostQueue::run_turn() {
  for (int done = 0; done < kMostWorkPerTurn; ++done) {
    const auto work = take();
    if (!work) return;
    (*work)();
  }
  if (wake_up_) uv_async_send(wake_up_.get());
}

std::optional<RC__PostQueue::Work> RC__PostQueue::take() {
  const std::lock_guard lock(mutex_);
  return RC__list_shift(pending_);
}

}  // namespace orvik::roon
