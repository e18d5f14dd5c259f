#pragma once

#include <functional>
#include <memory>

#include "airplay/support/base/data_buffer.h"
#include "airplay/support/base/ticks.h"
#include "airplay/support/http/http_header.h"
#include "airplay/support/net/transport.h"

namespace airplay {

constexpr size_t kHTTPDefaultMaxBodyLen = 16'000'000;

// One HTTP or RTSP request or response. It belongs to the queue of the connection or client that carries it.
struct HTTPMessage : std::enable_shared_from_this<HTTPMessage> {
  ByteView Body() const { return body.Contents(); }

  HTTPHeader header;
  bool headerRead = false;

  std::array<uint8_t, 1024> smallBodyBuf{};
  DataBuffer body{smallBodyBuf, DataBuffer::kUnlimited};
  size_t maxBodyLen = kHTTPDefaultMaxBodyLen;  // When reading.
  size_t bodyOffset = 0;                       // How much has been read.

  std::array<iovec, 2> iov{};
  IOVectors unwritten;

  // For clients.
  bool closeAfterRequest = false;
  uint64_t timeoutNanos = kUpTicksForever;  // For connecting.
  int connectTimeoutSecs = 0;
  int dataTimeoutSecs = 0;
  OSStatus status = kNoErr;

  // Runs once, when a server has written the message or a client's exchange has ended.
  std::function<void(HTTPMessage&)> completion;
};
using HTTPMessageRef = std::shared_ptr<HTTPMessage>;

HTTPMessageRef HTTPMessageCreate();
constexpr CFTypeID HTTPMessageGetTypeID() { return CFTypeID::kHTTPMessage; }

// Ready for the next message. The extra data stays: it is the start of that message.
void HTTPMessageReset(HTTPMessage& message);

OSStatus HTTPMessageSetBodyLength(HTTPMessage& message, size_t length);

// Copies `body`, which may lie in the present one, and sets "Content-Length" and, unless empty,
// "Content-Type".
OSStatus HTTPMessageSetBody(HTTPMessage& message, std::string_view contentType, ByteView body);

// Takes `body` over without copying, and adds the two fields.
OSStatus HTTPMessageSetBodyPtr(HTTPMessage& message, std::string_view contentType, Bytes body);

// Commits the header and lines the message up for HTTPMessageWriteMessage.
OSStatus HTTPMessagePrepareToWrite(HTTPMessage& message);

// Both give EWOULDBLOCK until the whole message is through.
OSStatus HTTPMessageReadMessage(HTTPMessage& message, NetTransportDelegate& transport);
OSStatus HTTPMessageWriteMessage(HTTPMessage& message, NetTransportDelegate& transport);

// Runs the completion, if any, and forgets it.
void HTTPMessageComplete(HTTPMessage& message);

// Looks in the URL's query, then in the body as a form.
OSStatus HTTPMessageGetOrCopyFormVariable(const HTTPMessage& message, std::string_view name,
                                          std::string& value);

}  // namespace airplay
