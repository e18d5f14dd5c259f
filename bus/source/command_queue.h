#pragma once

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <utility>

#include "utility/glib_source.h"

namespace orvik {

// Runs commands on the default main context, one at a time and in order, each its own delay after the one
// before it. A Command has a member `type`. Any thread may push; destroy it on the main context's thread.
template <typename Command>
class CommandQueue {
 public:
  explicit CommandQueue(std::function<void(const Command&)> run) : run_(std::move(run)) {}

  void Push(std::chrono::milliseconds delay, Command command) {
    const std::lock_guard lock(mutex_);
    waiting_.push_back({delay, std::move(command)});
    ArmForHead();
  }

  // The command that is running no longer counts.
  bool Contains(decltype(Command::type) type) {
    const std::lock_guard lock(mutex_);
    return Find(type) != waiting_.end();
  }

  // Forgets the waiting commands that `drop` picks. The first one left waits its own delay from now.
  template <typename Predicate>
  void DropWaiting(Predicate drop) {
    const std::lock_guard lock(mutex_);
    const bool head_dropped = !waiting_.empty() && drop(std::as_const(waiting_.front().command));
    std::erase_if(waiting_, [&drop](const Entry& entry) { return drop(entry.command); });
    if (!head_dropped || running_) return;  // a running command arms the next one itself
    timer_.Cancel();
    ArmForHead();
  }

  // Puts the command in the place of the first waiting one of its type, if there is one.
  bool Replace(const Command& command) {
    const std::lock_guard lock(mutex_);
    const auto entry = Find(command.type);
    if (entry == waiting_.end()) return false;
    entry->command = command;
    return true;
  }

 private:
  struct Entry {
    std::chrono::milliseconds delay;
    Command command;
  };

  auto Find(decltype(Command::type) type) {
    return std::ranges::find_if(waiting_, [type](const Entry& entry) { return entry.command.type == type; });
  }

  void ArmForHead() {
    if (waiting_.empty() || timer_.IsPending()) return;
    timer_ = RunAfter(waiting_.front().delay, [this] { RunHead(); });
  }

  void RunHead() {
    std::unique_lock lock(mutex_);
    const Command command = std::move(waiting_.front().command);
    waiting_.pop_front();
    running_ = true;
    lock.unlock();
    run_(command);
    lock.lock();
    running_ = false;
    timer_.Cancel();
    ArmForHead();
  }

  const std::function<void(const Command&)> run_;
  std::mutex mutex_;  // guards what follows
  std::deque<Entry> waiting_;
  bool running_ = false;
  AttachedSource timer_;  // pending until its command has run
};

}  // namespace orvik
