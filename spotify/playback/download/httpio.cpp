#include "spotify/playback/download/httpio.h"

#include <algorithm>

#include "spotify/core/errors.h"
#include "spotify/playback/download/download_log.h"

namespace orvik::spotify {
namespace {

bool HoldsHead(ByteView bytes) { return httpio_find_header_end(AsText(bytes)).has_value(); }

}  // namespace

Pending HttpIo::httpio_get(std::string_view url, ByteRange range, std::string_view user_agent) {
  Pending result = step_ == Step::kIdle ? Begin(url, range, user_agent) : 0;
  if (result == 0) result = Exchange(range.offset);
  if (!result) return std::nullopt;
  step_ = Step::kIdle;
  result_ = *result;
  if (result_ < 0) httpio_close();
  return result_;
}

int HttpIo::Begin(std::string_view url, ByteRange range, std::string_view user_agent) {
  ParsedUrl parsed;
  const bool valid = httpio_parse_url(parsed, url) == 0;
  const bool reuse = valid && CanReuse(parsed);
  headers_ = {};
  early_body_ = {};
  body_read_ = 0;
  reusable_ = false;
  if (!valid) {
    DOWNLOAD_LOG(kLogError, "can't parse url '%.*s'", SP_TEXT_ARGS(url));
    return kErrFailed;
  }

  const std::optional<size_t> length = httpio_format_request(work_, parsed, range, user_agent);
  if (!length) {
    DOWNLOAD_LOG(kLogError, "failed to format HTTP headers");
    return kErrFailed;
  }
  request_length_ = *length;

  if (reuse) {
    DOWNLOAD_LOG(kLogDebug, "reusing the socket");
    step_ = Step::kWriteRequest;
  } else {
    DOWNLOAD_LOG(kLogDebug, "creating new socket");
    socket_.socketio_close();
    host_ = parsed.host;
    port_ = parsed.port;
    tls_ = parsed.tls;
    step_ = Step::kConnect;
  }
  return 0;
}

bool HttpIo::CanReuse(const ParsedUrl& url) {
  if (socket_.is_open() && reusable_ && tls_ == url.tls && port_ == url.port && host_.view() == url.host) {
    return socket_.IsQuiet();
  }
  DOWNLOAD_LOG(kLogDebug, "New socket required: %d%d%d%d%d", !socket_.is_open(), !headers_.keep_alive,
               !reusable_, port_ != url.port, host_.size() != url.host.size());
  return false;
}

Pending HttpIo::Exchange(uint32_t offset) {
  const MutableByteView work(reinterpret_cast<uint8_t*>(work_.data()), work_.size());
  if (step_ == Step::kConnect) {
    const Pending result = socket_.socketio_connect(host_, port_, tls_);
    if (result.value_or(0) < 0) DOWNLOAD_LOG(kLogError, "failed to create socket '%i'", *result);
    if (result != 0) return result;
    step_ = Step::kWriteRequest;
  }
  if (step_ == Step::kWriteRequest) {
    const Pending result = socket_.socketio_write_all(work.first(request_length_));
    if (result.value_or(0) < 0) DOWNLOAD_LOG(kLogError, "failed to write HTTP headers to socket");
    if (!result || *result < 0) return result;
    step_ = Step::kReadHead;
  }
  const Pending received = socket_.socketio_read(work, HoldsHead);
  return received && *received >= 0 ? TakeHead(*received, offset) : received;
}

int HttpIo::TakeHead(size_t received, uint32_t offset) {
  const std::string_view text(work_.data(), received);
  const std::optional<size_t> head_length = httpio_find_header_end(text);
  if (!head_length) {
    DOWNLOAD_LOG(kLogError, "not enough memory to read HTTP headers or invalid HTTP headers");
    return kErrFailed;
  }
  if (!httpio_parse_response(headers_, offset, text.substr(0, *head_length))) {
    DOWNLOAD_LOG(kLogError, "failed to read HTTP header from socket '%i'", kErrFailed);
    return kErrFailed;
  }
  if (headers_.is_success() && offset != 0 && !headers_.has_range) {
    DOWNLOAD_LOG(kLogError, "range request for offset %u was answered with the whole file", offset);
    return kErrFailed;
  }
  early_body_ = AsBytes(text.substr(*head_length));
  return 0;
}

Pending HttpIo::httpio_read(MutableByteView buffer) {
  if (!socket_.is_open()) {
    DOWNLOAD_LOG(kLogError, "no active socket");
    return result_ = kErrFailed;
  }
  buffer = buffer.first(std::min<size_t>(buffer.size(), body_left()));

  int count = std::min(buffer.size(), early_body_.size());
  if (count > 0) {
    std::copy_n(early_body_.begin(), count, buffer.begin());
    early_body_ = early_body_.subspan(count);
  } else if (const Pending result = socket_.socketio_read_some(buffer)) {
    count = *result;
  } else {
    return std::nullopt;
  }
  if (count < 0) {
    DOWNLOAD_LOG(kLogError, "socket read failed");
    httpio_close();
    return result_ = count;
  }

  body_read_ += count;
  if (body_left() == 0) {
    reusable_ = headers_.keep_alive;
    if (!reusable_) httpio_close();
  }
  return count;
}

void HttpIo::httpio_close() {
  socket_.socketio_close();
  step_ = Step::kIdle;
  reusable_ = false;
}

}  // namespace orvik::spotify
