#pragma once

#include "airplay/support/base/serial_queue.h"
#include "airplay/support/net/socket_options.h"

namespace airplay {

// Wakes a state machine when the socket operation that it last failed to finish can go on.
// Used on its queue only.
class SocketPump {
 public:
  enum class Direction { kRead, kWrite };

  // Starts by waiting for input. Each wake-up ends the wait that caused it.
  void Start(SerialQueue& queue, SocketRef sock, SerialQueue::Task onReady);

  // A task posted after this may close the socket.
  void Stop();
  bool IsRunning() const { return static_cast<bool>(readSource_); }

  void WaitForInput() { readSource_.Resume(); }

  // If `result` of an operation in `direction` means "would block", starts the matching wait and returns
  // true.
  bool WaitIfBlocked(OSStatus result, Direction direction);

 private:
  QueueSource readSource_;
  QueueSource writeSource_;
};

}  // namespace airplay
