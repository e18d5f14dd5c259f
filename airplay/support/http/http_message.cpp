#include "airplay/support/http/http_message.h"

#include <utility>

namespace airplay {

HTTPMessageRef HTTPMessageCreate() { return std::make_shared<HTTPMessage>(); }

void HTTPMessageReset(HTTPMessage& message) {
  message.header.len = 0;
  message.header.firstErr = kNoErr;
  message.headerRead = false;
  DataBuffer_Free(message.body);
  message.bodyOffset = 0;
  message.unwritten = {};
  message.timeoutNanos = kUpTicksForever;
}

OSStatus HTTPMessageSetBodyLength(HTTPMessage& message, size_t length) {
  DataBuffer_Free(message.body);
  return DataBuffer_Resize(message.body, length);
}

OSStatus HTTPMessageSetBody(HTTPMessage& message, std::string_view contentType, ByteView body) {
  AP_RETURN_IF_ERROR(message.header.firstErr);
  message.body.heap = ToBytes(body);  // The copy is complete before the old body goes.
  message.body.bufferLen = body.size();
  AP_RETURN_IF_ERROR(HTTPHeader_SetField(message.header, "Content-Length", "%zu", body.size()));
  return contentType.empty() ? kNoErr
                             : HTTPHeader_SetField(message.header, "Content-Type", "%s", contentType);
}

OSStatus HTTPMessageSetBodyPtr(HTTPMessage& message, std::string_view contentType, Bytes body) {
  AP_RETURN_IF_ERROR(message.header.firstErr);
  message.body.bufferLen = body.size();
  message.body.heap = std::move(body);
  AP_RETURN_IF_ERROR(HTTPHeader_AddFieldF(message.header, "Content-Length", "%zu", message.body.bufferLen));
  return contentType.empty() ? kNoErr : HTTPHeader_AddField(message.header, "Content-Type", contentType);
}

OSStatus HTTPMessagePrepareToWrite(HTTPMessage& message) {
  AP_RETURN_IF_ERROR(HTTPHeader_Commit(message.header));
  message.iov = {MakeIOVec(AsBytes(message.header.Text())), MakeIOVec(message.Body())};
  message.unwritten = IOVectors(message.iov).first(message.Body().empty() ? 1 : 2);
  return kNoErr;
}

OSStatus HTTPMessageReadMessage(HTTPMessage& message, NetTransportDelegate& transport) {
  constexpr size_t kFirstBodyStep = 65536;
  HTTPHeader& header = message.header;
  if (!message.headerRead) {
    AP_RETURN_IF_ERROR(HTTPReadHeader(
        header, [&](MutableByteView buffer, size_t& length) { return transport.Read(buffer, length); }));
    message.headerRead = true;
    DataBuffer_Free(message.body);
  }
  if (header.contentLength > message.maxBodyLen || header.contentLength > UINT32_MAX) return kSizeErr;

  const size_t bodyLength = header.contentLength;
  while (message.bodyOffset < bodyLength) {
    // Memory follows the bytes that really came, so that a mere claim of 16 MB costs us little.
    if (message.bodyOffset == message.body.bufferLen) {
      AP_RETURN_IF_ERROR(DataBuffer_Resize(
          message.body, std::min(bodyLength, std::max(kFirstBodyStep, 2 * message.bodyOffset))));
    }
    const MutableByteView room = message.body.Contents().subspan(message.bodyOffset);
    size_t length = header.TakeExtraData(room);
    if (length == 0) AP_RETURN_IF_ERROR(transport.Read(room, length));
    message.bodyOffset += length;
  }
  return kNoErr;
}

OSStatus HTTPMessageWriteMessage(HTTPMessage& message, NetTransportDelegate& transport) {
  return transport.WriteV(message.unwritten);
}

void HTTPMessageComplete(HTTPMessage& message) {
  if (const auto completion = std::exchange(message.completion, nullptr)) completion(message);
}

OSStatus HTTPMessageGetOrCopyFormVariable(const HTTPMessage& message, std::string_view name,
                                          std::string& value) {
  const OSStatus status = URLGetFormVariable(URLParseComponents(message.header.URL()).query, name, value);
  return status == kNotFoundErr ? URLGetFormVariable(AsText(message.Body()), name, value) : status;
}

}  // namespace airplay
