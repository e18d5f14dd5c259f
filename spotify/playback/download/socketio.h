#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "spotify/connection/socket_manager.h"
#include "utility/bytes.h"

namespace orvik::spotify {

// The result of an operation that takes several pumps: nothing while it waits, and then a count or a negative
// error. While it waits it is called again in each pump, with the same arguments.
using Pending = std::optional<int>;

// Connects, writes and reads without blocking. An operation fails with kErrTimeout after 5 s without
// progress.
class SocketIo {
 public:
  // Is shown all bytes so far, and returns true when they are enough.
  using Enough = bool (*)(ByteView bytes);

  // 0 or kErrConnect.
  Pending socketio_connect(std::string_view host, uint16_t port, bool tls);
  // The length, or kErrWrite, which closes the socket.
  Pending socketio_write_all(ByteView data);
  // Reads until `enough` says so, the buffer is full or the stream ends. kErrRead closes the socket.
  Pending socketio_read(MutableByteView buffer, Enough enough);
  // Ends as soon as it has some bytes.
  Pending socketio_read_some(MutableByteView buffer) { return socketio_read(buffer, nullptr); }
  // Also abandons the running operation.
  void socketio_close();

  // An idle connection has neither been closed by the peer nor received stray bytes.
  bool IsQuiet();
  bool is_open() const { return socket_ != nullptr; }
  bool eof() const { return eof_; }
  // Of the last failure of the socket itself.
  const std::optional<SocketErrorInfo>& socketio_error() const { return error_; }

 private:
  void BeginOperation();
  void NoteProgress(size_t bytes);
  Pending WaitOrTimeOut(const char* operation);
  int End(int result);
  int Fail(int result);

  SocketPtr socket_;
  bool eof_ = false;
  std::optional<SocketErrorInfo> error_;
  std::optional<uint64_t> progress_ms_;  // Set while an operation runs.
  size_t total_ = 0;
};

}  // namespace orvik::spotify
