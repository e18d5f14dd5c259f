/*
 * Queues commands from other threads and runs one for each firing of a zero-delay GLib timer,
 * which stays until run_command finds the queue empty.
 */
#include "roon/platform/bridge/command_queue.h"

#include <utility>

namespace orvik::roon {

void CommandQueue::delayed_command(Command command) {
  const std::lock_guard lock(mutex_);
  commands_.push_back(std::move(command));
  if (std::exchange(runner_scheduled_, true)) return;
  runner_ = AttachedSource(g_timeout_source_new(0), nullptr, [this] { return run_command(); });
}

// Returns whether there is more to run.
bool CommandQueue::run_command() {
  std::unique_lock lock(mutex_);
  const Command command = std::move(commands_.front());
  commands_.pop_front();
  lock.unlock();
  // Runs unlocked, so that a command may queue another. The flag is still true then, so the same
  // timer runs that one next.
  command();
  lock.lock();
  runner_scheduled_ = !commands_.empty();
  return runner_scheduled_;
}

}  // namespace orvik::roon
