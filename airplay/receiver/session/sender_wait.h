#pragma once

#include <fcntl.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <utility>

#include "airplay/support/base/serial_queue.h"
#include "airplay/support/base/status.h"
#include "utility/unique_fd.h"

namespace airplay {

// Hears how a wait on the sender ended.
using SenderWaitDone = std::function<void(OSStatus status)>;

// The end of a wait on one of the sender's ports (timing, events), which runs on the queue of the session's
// requests so that the queue serves everyone else meanwhile. The result is always posted, never called from
// inside the wait, and a wait dropped before its end reports kCanceledErr: whoever waits for it hears once.
class SenderWaitEnd {
 public:
  SenderWaitEnd(SerialQueueRef queue, SenderWaitDone done)
      : queue_(std::move(queue)), done_(std::move(done)) {}
  SenderWaitEnd(const SenderWaitEnd&) = delete;
  SenderWaitEnd& operator=(const SenderWaitEnd&) = delete;
  ~SenderWaitEnd() { Post(kCanceledErr); }

  void Post(OSStatus status) {
    if (done_) queue_->Async([done = std::exchange(done_, nullptr), status] { done(status); });
  }

 private:
  SerialQueueRef queue_;
  SenderWaitDone done_;
};

// A request to the sender whose answer is awaited on the session's request queue. Dropping it gives the wait
// up, and whoever waits hears kCanceledErr; an empty one waits for nothing.
class SenderRequestWait {
 public:
  // What the request keeps while it waits.
  struct State {
    virtual ~State() = default;
  };

  SenderRequestWait() = default;
  explicit SenderRequestWait(std::shared_ptr<State> state) : state_(std::move(state)) {}

 private:
  std::shared_ptr<State> state_;
};

// Watches a copy of `sock` for input, so that its owner may close it as soon as it has cancelled the watch.
inline OSStatus WatchSenderSocket(SerialQueue& queue, int sock, SerialQueue::Task handler,
                                  QueueSource& watch) {
  auto copy = std::make_shared<orvik::UniqueFd>(fcntl(sock, F_DUPFD_CLOEXEC, 0));
  if (!*copy) return errno;
  const int watched = copy->get();
  watch = queue.WatchRead(watched, std::move(handler), [copy] {});
  return kNoErr;
}

}  // namespace airplay
