#pragma once

#include <functional>

#include "airplay/support/http/header_fields.h"
#include "airplay/support/http/http_status.h"
#include "airplay/support/http/url.h"
#include "airplay/support/text/printf.h"

namespace airplay {

struct NetSocket;

constexpr std::string_view kHTTPProtocol = "HTTP/1.1";

// Every other method, those of RTSP too, is kHTTPMethod_Unset and known by its text.
enum HTTPMethod { kHTTPMethod_Unset, kHTTPMethod_GET, kHTTPMethod_POST, kHTTPMethod_PUT, kHTTPMethod_DELETE };

// An HTTP or RTSP header of at most 1023 bytes, being built or read. Never allocates, and may be copied.
struct HTTPHeader {
  static constexpr size_t kBufferSize = 1024;

  // A stretch of `buf`.
  struct Range {
    size_t offset = 0;
    size_t length = 0;
  };

  std::string_view Text() const { return {buf.data(), len}; }
  std::string_view Method() const { return At(methodRange); }
  std::string_view URL() const { return At(urlRange); }
  std::string_view Path() const { return URLParseComponents(URL()).path; }
  std::string_view Protocol() const { return At(protocolRange); }
  std::string_view ReasonPhrase() const { return At(reasonRange); }
  std::optional<std::string_view> Field(std::string_view name) const {
    return HTTPGetHeaderValue(Text(), name);
  }
  std::string_view At(Range range) const { return {buf.data() + range.offset, range.length}; }

  // What was read behind the header: the body's start, and perhaps further messages.
  ByteView ExtraData() const { return ByteView(extraData).first(extraDataLen); }
  size_t TakeExtraData(MutableByteView destination);

  std::array<char, kBufferSize> buf{};
  size_t len = 0;
  std::array<uint8_t, kBufferSize> extraData{};
  size_t extraDataLen = 0;

  Range methodRange;
  Range urlRange;
  Range protocolRange;
  Range reasonRange;
  HTTPMethod method = kHTTPMethod_Unset;
  HTTPStatus statusCode = -1;  // -1 in a request.
  uint8_t channelID = 0;
  uint64_t contentLength = 0;
  bool persistent = false;

  // The first failure of the building functions. They refuse to go on until the header is started anew.
  OSStatus firstErr = kNoErr;
};

// An empty protocol is "HTTP/1.1"; an empty reason is the standard phrase.
OSStatus HTTPHeader_InitRequest(HTTPHeader& header, std::string_view method, std::string_view url,
                                std::string_view protocol = {});
OSStatus HTTPHeader_InitResponse(HTTPHeader& header, std::string_view protocol, HTTPStatus status,
                                 std::string_view reason = {});

OSStatus HTTPHeader_AddField(HTTPHeader& header, std::string_view name, std::string_view value);
OSStatus HTTPHeader_AddFieldV(HTTPHeader& header, std::string_view name, std::string_view format,
                              FormatArgs args);
template <typename... Args>
OSStatus HTTPHeader_AddFieldF(HTTPHeader& header, std::string_view name, std::string_view format,
                              const Args&... args) {
  return HTTPHeader_AddFieldV(header, name, format, MakeFormatArgs(args...));
}

// Replaces the first field of that name, or adds one.
OSStatus HTTPHeader_SetFieldV(HTTPHeader& header, std::string_view name, std::string_view format,
                              FormatArgs args);
template <typename... Args>
OSStatus HTTPHeader_SetField(HTTPHeader& header, std::string_view name, std::string_view format,
                             const Args&... args) {
  return HTTPHeader_SetFieldV(header, name, format, MakeFormatArgs(args...));
}

// Adds the empty line; later additions give kAlreadyInUseErr until the commit is undone.
OSStatus HTTPHeader_Commit(HTTPHeader& header);
OSStatus HTTPHeader_Uncommit(HTTPHeader& header);

// If the text holds the empty line, cuts it there and makes what follows the extra data.
bool HTTPHeader_Validate(HTTPHeader& header);
OSStatus HTTPHeader_Parse(HTTPHeader& header);

using HTTPReadFunc = std::function<OSStatus(MutableByteView buffer, size_t& length)>;

// Reads and parses a header, starting with the extra data. Set `len` to 0 before a new header;
// after EWOULDBLOCK, just call again.
OSStatus HTTPReadHeader(HTTPHeader& header, const HTTPReadFunc& read);

// One line behind the header, without its end. It may take several calls, like HTTPReadHeader.
OSStatus HTTPReadLine(HTTPHeader& header, const HTTPReadFunc& read, std::string& line);

// Reads a new header and leaves the bytes behind it in the socket's leftover.
OSStatus NetSocket_HTTPReadHeader(NetSocket& socket, HTTPHeader& header, int seconds);

}  // namespace airplay
