#pragma once

#include "utility/unique_fd.h"

namespace orvik {

// Lets one thread end another's wait for a descriptor. Once signalled it stays so.
class StopEvent {
 public:
  StopEvent();

  // From any thread, or from a signal handler.
  void Signal() const;

  // Waits until `fd` has one of the poll `events`, an error or a hang-up. False once signalled.
  bool WaitFor(int fd, short events) const;

  // Readable once signalled, for a poll set of the caller's own.
  int fd() const { return event_.get(); }

 private:
  UniqueFd event_;
};

}  // namespace orvik
