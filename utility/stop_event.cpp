/*
 * Signals through an eventfd that is polled next to the descriptor a thread is waiting for.
 */
#include "utility/stop_event.h"

#include <poll.h>
#include <sys/eventfd.h>

#include <array>

#include "utility/expect.h"

namespace orvik {

StopEvent::StopEvent() : event_(eventfd(0, EFD_CLOEXEC)) { OVK_ASSERT(event_); }

void StopEvent::Signal() const { eventfd_write(event_.get(), 1); }

bool StopEvent::WaitFor(int fd, short events) const {
  std::array<pollfd, 2> watched{{{event_.get(), POLLIN, 0}, {fd, events, 0}}};
  const int result = TEMP_FAILURE_RETRY(poll(watched.data(), watched.size(), -1));
  // Nothing here reads the counter back, so the event stays readable and later waits return false
  // too, even if fd is ready.
  return OVK_EXPECT(result != -1) && watched[0].revents == 0;
}

}  // namespace orvik
