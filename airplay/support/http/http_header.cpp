#include "airplay/support/http/http_header.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "airplay/support/base/status_text.h"
#include "airplay/support/net/net_socket.h"
#include "airplay/support/text/cursor.h"

namespace airplay {
namespace {

constexpr std::string_view kLineEnd = "\r\n";

OSStatus Keep(HTTPHeader& header, OSStatus status) { return header.firstErr = status; }

HTTPHeader::Range RangeOf(const HTTPHeader& header, std::string_view part) {
  return {static_cast<size_t>(part.data() - header.buf.data()), part.size()};
}

OSStatus Replace(HTTPHeader& header, HTTPHeader::Range range, std::string_view text) {
  const size_t length = header.len - range.length + text.size();
  if (length >= HTTPHeader::kBufferSize) return Keep(header, kOverrunErr);
  char* const at = header.buf.data() + range.offset;
  std::memmove(at + text.size(), at + range.length, header.len - range.offset - range.length);
  text.copy(at, text.size());
  header.len = length;
  return kNoErr;
}

OSStatus Start(HTTPHeader& header, std::string_view line) {
  header.len = 0;
  header.firstErr = kNoErr;
  header.methodRange = header.urlRange = header.protocolRange = header.reasonRange = {};
  return Replace(header, {}, line);
}

OSStatus CheckOpen(HTTPHeader& header) {
  AP_RETURN_IF_ERROR(header.firstErr);
  return header.len < 3 || header.len >= HTTPHeader::kBufferSize ? Keep(header, kNotPreparedErr) : kNoErr;
}

OSStatus PutField(HTTPHeader& header, HTTPHeader::Range range, std::string_view name, std::string_view format,
                  FormatArgs args) {
  AP_RETURN_IF_ERROR(CheckOpen(header));
  std::string line;
  if (ASPrintF(line, "%s: %V\r\n", name, format, args) < 0) return Keep(header, kFormatErr);
  return Replace(header, range, line);
}

HTTPMethod MethodOf(std::string_view text) {
  constexpr std::pair<std::string_view, HTTPMethod> kMethods[] = {{"GET", kHTTPMethod_GET},
                                                                  {"POST", kHTTPMethod_POST},
                                                                  {"PUT", kHTTPMethod_PUT},
                                                                  {"DELETE", kHTTPMethod_DELETE}};
  for (const auto& [name, method] : kMethods) {
    if (EqualsIgnoringCase(text, name)) return method;
  }
  return kHTTPMethod_Unset;
}

void ParseRequestLine(HTTPHeader& header, std::string_view line) {
  header.methodRange = RangeOf(header, TakeField(line, ' '));
  header.method = MethodOf(header.Method());
  header.urlRange = RangeOf(header, TakeField(line, ' '));
  header.protocolRange = RangeOf(header, line);
}

void ParseStatusLine(HTTPHeader& header, std::string_view line) {
  header.protocolRange = RangeOf(header, TakeField(line, ' '));
  header.statusCode = static_cast<HTTPStatus>(std::min<uint64_t>(TakeNumber(line).value_or(0), INT16_MAX));
  TakeChar(line, ' ');
  header.reasonRange = RangeOf(header, line);
}

}  // namespace

size_t HTTPHeader::TakeExtraData(MutableByteView destination) {
  const size_t count = std::min(destination.size(), extraDataLen);
  std::copy_n(extraData.begin(), count, destination.begin());
  extraDataLen -= count;
  std::memmove(extraData.data(), extraData.data() + count, extraDataLen);
  return count;
}

OSStatus HTTPHeader_InitRequest(HTTPHeader& header, std::string_view method, std::string_view url,
                                std::string_view protocol) {
  AP_RETURN_IF_ERROR(
      Start(header, StringF("%s %s %s\r\n", method, url, protocol.empty() ? kHTTPProtocol : protocol)));
  std::string_view text = header.Text();
  ParseRequestLine(header, TakeLine(text));
  return kNoErr;
}

OSStatus HTTPHeader_InitResponse(HTTPHeader& header, std::string_view protocol, HTTPStatus status,
                                 std::string_view reason) {
  header.statusCode = status;
  return Start(header, StringF("%s %u %s\r\n", protocol.empty() ? kHTTPProtocol : protocol, status,
                               reason.empty() ? HTTPGetReasonPhrase(status) : reason));
}

OSStatus HTTPHeader_AddField(HTTPHeader& header, std::string_view name, std::string_view value) {
  return HTTPHeader_AddFieldF(header, name, "%s", value);
}

OSStatus HTTPHeader_AddFieldV(HTTPHeader& header, std::string_view name, std::string_view format,
                              FormatArgs args) {
  return PutField(header, {header.len, 0}, name, format, args);
}

OSStatus HTTPHeader_SetFieldV(HTTPHeader& header, std::string_view name, std::string_view format,
                              FormatArgs args) {
  HTTPField field;
  if (HTTPGetHeaderField(header.Text(), name, field) != kNoErr)
    return HTTPHeader_AddFieldV(header, name, format, args);
  return PutField(header, RangeOf(header, {field.name.data(), field.rest.data()}), name, format, args);
}

OSStatus HTTPHeader_Commit(HTTPHeader& header) {
  AP_RETURN_IF_ERROR(CheckOpen(header));
  AP_RETURN_IF_ERROR(Replace(header, {header.len, 0}, kLineEnd));
  header.firstErr = kAlreadyInUseErr;
  return kNoErr;
}

OSStatus HTTPHeader_Uncommit(HTTPHeader& header) {
  if (header.firstErr != kAlreadyInUseErr) return kStateErr;
  if (header.len < 5 || header.len >= HTTPHeader::kBufferSize) return kSizeErr;
  if (!header.Text().ends_with("\r\n\r\n")) return kMalformedErr;
  header.len -= kLineEnd.size();
  return Keep(header, kNoErr);
}

bool HTTPHeader_Validate(HTTPHeader& header) {
  std::string_view rest = header.Text();
  do {
    TakeUntil(rest, "\n");
    if (!TakeChar(rest, '\n')) return false;
    TakeChar(rest, '\r');
  } while (!TakeChar(rest, '\n'));
  header.len -= rest.size();
  header.extraDataLen = rest.size();
  std::ranges::copy(rest, header.extraData.begin());
  return true;
}

OSStatus HTTPHeader_Parse(HTTPHeader& header) {
  if (header.len >= HTTPHeader::kBufferSize) return kParamErr;
  header.methodRange = header.urlRange = header.protocolRange = header.reasonRange = {};
  header.method = kHTTPMethod_Unset;
  header.statusCode = -1;
  header.contentLength = 0;
  header.persistent = false;

  std::string_view fields = header.Text();
  const std::string_view line = TakeLine(fields);
  const size_t mark = line.find_first_of(" /");
  if (mark == line.npos || fields.empty()) return kMalformedErr;
  (line[mark] == ' ' ? ParseRequestLine : ParseStatusLine)(header, line);

  const auto connection = header.Field("Connection");
  header.persistent = connection ? !EqualsIgnoringCase(*connection, "close")
                                 : !EqualsIgnoringCase(header.Protocol(), "HTTP/1.0");
  HTTPScanFHeaderValue(header.Text(), "Content-Length", "%llu", &header.contentLength);
  return kNoErr;
}

OSStatus HTTPReadHeader(HTTPHeader& header, const HTTPReadFunc& read) {
  do {
    const MutableByteView room =
        MutableByteView(reinterpret_cast<uint8_t*>(header.buf.data()), header.buf.size()).subspan(header.len);
    if (header.extraDataLen > room.size()) return kParamErr;
    if (room.empty()) return kNoSpaceErr;
    size_t length = header.TakeExtraData(room);
    if (length == 0) AP_RETURN_IF_ERROR(read(room, length));
    header.len += length;
  } while (!HTTPHeader_Validate(header));
  return HTTPHeader_Parse(header);
}

OSStatus HTTPReadLine(HTTPHeader& header, const HTTPReadFunc& read, std::string& line) {
  size_t end = 0;
  while ((end = AsText(header.ExtraData()).find('\n')) == std::string_view::npos) {
    const MutableByteView room = MutableByteView(header.extraData).subspan(header.extraDataLen);
    if (room.empty()) return kNoSpaceErr;
    size_t length = 0;
    AP_RETURN_IF_ERROR(read(room, length));
    header.extraDataLen += length;
  }
  Bytes taken(end + 1);
  header.TakeExtraData(taken);
  line = AsText(taken).substr(0, end);
  if (line.ends_with('\r')) line.pop_back();
  return kNoErr;
}

OSStatus NetSocket_HTTPReadHeader(NetSocket& socket, HTTPHeader& header, int seconds) {
  header.len = header.extraDataLen = 0;
  AP_RETURN_IF_ERROR(HTTPReadHeader(header, [&](MutableByteView buffer, size_t& length) {
    return socket.readFunc(socket, 1, buffer, &length, 0, seconds);
  }));
  const ByteView extra = header.ExtraData();
  socket.leftover.insert(socket.leftover.begin(), extra.begin(), extra.end());
  header.extraDataLen = 0;
  return kNoErr;
}

}  // namespace airplay
