#include "airplay/support/net/socket_pump.h"

namespace airplay {

void SocketPump::Start(SerialQueue& queue, SocketRef sock, SerialQueue::Task onReady) {
  const auto wake = [&onReady](QueueSource& source) {
    return [&source, onReady] {
      source.Suspend();
      onReady();
    };
  };
  readSource_ = queue.WatchRead(sock, wake(readSource_));
  writeSource_ = queue.WatchWrite(sock, wake(writeSource_));
  writeSource_.Suspend();
}

void SocketPump::Stop() {
  readSource_.Cancel();
  writeSource_.Cancel();
}

bool SocketPump::WaitIfBlocked(OSStatus result, Direction direction) {
  if (result == EWOULDBLOCK)
    result = direction == Direction::kRead ? kReadWouldBlockErr : kWriteWouldBlockErr;
  const bool read = result == kReadWouldBlockErr || result == kWouldBlockErr;
  const bool write = result == kWriteWouldBlockErr || result == kWouldBlockErr;
  if (read) readSource_.Resume();
  if (write) writeSource_.Resume();
  return read || write;
}

}  // namespace airplay
