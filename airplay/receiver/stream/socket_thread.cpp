/*
 * Runs a body on its own thread and breaks into its socket waits through a loopback socket
 * connected to itself. Stop raises a flag and sends a byte; Wait polls that socket beside the
 * body's two and then answers nothing.
 */
#include "airplay/receiver/stream/socket_thread.h"

#include <poll.h>

#include "airplay/support/base/ticks.h"
#include "airplay/support/net/datagram.h"
#include "airplay/support/net/socket_io.h"
#include "utility/thread.h"

namespace airplay {
namespace {

constexpr std::chrono::milliseconds kPauseAfterError{100};

}  // namespace

OSStatus SocketThread::Start(const char* name, std::function<void()> body) {
  if (running()) return kAlreadyInitializedErr;
  AP_RETURN_IF_ERROR(OpenSelfConnectedLoopbackSocket(cmdSock_));
  quit_ = false;
  // Only the pointer is captured, so the name must live until the thread has used it.
  thread_ = std::thread([name, body = std::move(body)] {
    orvik::SetThreadName(name);
    body();
  });
  return kNoErr;
}

void SocketThread::Wake() {
  if (running()) SendSelfConnectedLoopbackMessage(cmdSock_.get(), AsBytes("q"));
}

void SocketThread::Stop() {
  if (!running()) return;
  // Set before the wake-up byte goes out: otherwise Wait could take the byte, still see false and
  // sleep again until its time-out.
  quit_ = true;
  Wake();
  thread_.join();
  cmdSock_.reset();
}

std::optional<SocketThread::Readable> SocketThread::Wait(SocketRef first, SocketRef second,
                                                         std::chrono::microseconds timeout) {
  pollfd watched[] = {{first, POLLIN}, {second, POLLIN}, {cmdSock_.get(), POLLIN}};
  const OSStatus err = PollUntil(watched, UpTicks() + MicrosecondsToUpTicks(timeout.count()));
  if (err && err != kTimeoutErr) std::this_thread::sleep_for(kPauseAfterError);
  if (watched[2].revents) {
    char command = 0;
    recv(cmdSock_.get(), &command, sizeof command, MSG_DONTWAIT);
  }
  if (quit_) return std::nullopt;
  return Readable{watched[0].revents != 0, watched[1].revents != 0};
}

}  // namespace airplay
