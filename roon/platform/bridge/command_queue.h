#pragma once

#include <deque>
#include <functional>
#include <mutex>

#include "utility/glib_source.h"

namespace orvik::roon {

// Moves the plug-ins' bus calls onto the "loop" thread, where they run in order, one for each turn of the
// loop. Destroy it only when the loop no longer runs.
class CommandQueue {
 public:
  using Command = std::function<void()>;

  // From any thread.
  void delayed_command(Command command);

 private:
  bool run_command();

  std::mutex mutex_;  // guards the rest
  std::deque<Command> commands_;
  bool runner_scheduled_ = false;  // also while the last command runs
  AttachedSource runner_;
};

}  // namespace orvik::roon
