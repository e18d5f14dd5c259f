#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "spotify/core/fixed_text.h"
#include "spotify/playback/download/httpio_headers.h"
#include "spotify/playback/download/socketio.h"

namespace orvik::spotify {

// A minimal HTTP/1.1 client: one ranged GET at a time, over one connection that is kept while it can be.
class HttpIo {
 public:
  // The request must fit this, and so must the response head.
  static constexpr size_t kWorkSize = 4096;

  // 0 once the head has been read, whatever its status. Any failure closes the connection.
  Pending httpio_get(std::string_view url, ByteRange range, std::string_view user_agent);
  // Some bytes of the body; 0 when the connection has ended early.
  Pending httpio_read(MutableByteView buffer);
  bool httpio_body_done() const { return !socket_.is_open() || socket_.eof() || body_left() == 0; }
  // Also abandons the running operation.
  void httpio_close();

  // The location in them is valid until the next GET.
  const HttpResponseHeaders& headers() const { return headers_; }
  std::string_view host() const { return host_; }
  // 0 or the last error.
  int httpio_result() const { return result_; }
  const std::optional<SocketErrorInfo>& socket_error() const { return socket_.socketio_error(); }

 private:
  enum class Step { kIdle, kConnect, kWriteRequest, kReadHead };

  int Begin(std::string_view url, ByteRange range, std::string_view user_agent);
  bool CanReuse(const ParsedUrl& url);
  Pending Exchange(uint32_t offset);
  int TakeHead(size_t received, uint32_t offset);
  uint32_t body_left() const { return headers_.content_length - body_read_; }

  SocketIo socket_;
  FixedText<128> host_;
  uint16_t port_ = 0;
  bool tls_ = false;
  bool reusable_ = false;  // The last body has been read to its end on a keep-alive connection.

  Step step_ = Step::kIdle;
  int result_ = 0;
  std::array<char, kWorkSize> work_{};
  size_t request_length_ = 0;
  HttpResponseHeaders headers_;
  ByteView early_body_;  // What came with the head; in `work_`.
  uint32_t body_read_ = 0;
};

}  // namespace orvik::spotify
