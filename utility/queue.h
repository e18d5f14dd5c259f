#pragma once

#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <optional>
#include <utility>

namespace orvik {

// An unbounded FIFO between threads. It cannot be closed: to stop a reader, write it a value that says so.
template <typename T>
class Queue {
 public:
  void Write(T value) {
    // Notifying under the lock lets the reader destroy the queue as soon as it has the value.
    const std::lock_guard lock(mutex_);
    values_.push_back(std::move(value));
    filled_.notify_one();
  }

  T Read() {
    std::unique_lock lock(mutex_);
    filled_.wait(lock, [this] { return !values_.empty(); });
    return PopFront();
  }

  // Waits on the steady clock. With no time at all it takes a value only if one is there.
  std::optional<T> ReadTimed(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    if (timeout.count() > 0) filled_.wait_for(lock, timeout, [this] { return !values_.empty(); });
    if (values_.empty()) return std::nullopt;
    return PopFront();
  }

 private:
  T PopFront() {
    T value = std::move(values_.front());
    values_.pop_front();
    return value;
  }

  std::mutex mutex_;
  std::condition_variable filled_;
  std::list<T> values_;
};

}  // namespace orvik
