#include "spotify/playback/download/socketio.h"

#include "spotify/core/errors.h"
#include "spotify/playback/download/download_log.h"

namespace orvik::spotify {
namespace {

constexpr uint64_t kTimeoutMs = 5000;

}  // namespace

Pending SocketIo::socketio_connect(std::string_view host, uint16_t port, bool tls) {
  if (!progress_ms_) {
    if (!SP_ASSERT_AS(!socket_, "!ctx->socket")) return kErrConnect;
    eof_ = false;
    error_.reset();
  }
  BeginOperation();
  const int result = sockmgr_connect_step(host, port, tls, socket_);
  if (result == kSpApiTryAgain) return WaitOrTimeOut("connect");
  return result == 0 ? End(0) : Fail(kErrConnect);
}

Pending SocketIo::socketio_write_all(ByteView data) {
  if (!SP_ASSERT_AS(socket_, "ctx->socket")) return kErrConnect;
  BeginOperation();
  while (total_ < data.size()) {
    // Until a socket has been writable once, it is still connecting.
    const int count = sockmgr_is_writable(socket_.get()) ? sockmgr_write(*socket_, data.subspan(total_)) : 0;
    if (count == 0) return WaitOrTimeOut("write");
    if (count < 0) {
      DOWNLOAD_LOG(kLogError, "failed to write data to socket '%i'", count);
      return Fail(kErrWrite);
    }
    NoteProgress(count);
  }
  return End(total_);
}

Pending SocketIo::socketio_read(MutableByteView buffer, Enough enough) {
  if (!SP_ASSERT_AS(socket_, "ctx->socket")) return kErrConnect;
  BeginOperation();
  while (total_ < buffer.size()) {
    // Readable or not: TLS may hold decrypted bytes that the socket knows nothing of.
    const int count = sockmgr_read(*socket_, buffer.subspan(total_));
    if (count == kSocketEndOfStream) {
      DOWNLOAD_LOG(kLogDebug, "reached socket EOF");
      eof_ = true;
      break;
    }
    if (count < 0) {
      DOWNLOAD_LOG(kLogError, "failed to read data from socket '%i'", count);
      return Fail(kErrRead);
    }
    if (count == 0) return WaitOrTimeOut("read");
    NoteProgress(count);
    if (!enough || enough(buffer.first(total_))) break;
  }
  return End(total_);
}

void SocketIo::socketio_close() {
  socket_.reset();
  progress_ms_.reset();
}

bool SocketIo::IsQuiet() {
  uint8_t byte = 0;
  return sockmgr_read(*socket_, {&byte, 1}) == 0;
}

void SocketIo::BeginOperation() {
  if (progress_ms_) return;
  progress_ms_ = core_now_ms();
  total_ = 0;
}

void SocketIo::NoteProgress(size_t bytes) {
  total_ += bytes;
  progress_ms_ = core_now_ms();
}

// Only ever after a try that moved nothing, so time in which the owner did not call is not the peer's
// silence.
Pending SocketIo::WaitOrTimeOut(const char* operation) {
  if (core_now_ms() <= *progress_ms_ + kTimeoutMs) return std::nullopt;
  DOWNLOAD_LOG(kLogError, "socketio %s operation timeout", operation);
  return End(kErrTimeout);
}

int SocketIo::End(int result) {
  progress_ms_.reset();
  return result;
}

int SocketIo::Fail(int result) {
  if (socket_) error_ = sockmgr_error_info(*socket_);
  socketio_close();
  return result;
}

}  // namespace orvik::spotify
