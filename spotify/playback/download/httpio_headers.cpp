#include "spotify/playback/download/httpio_headers.h"

#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <cstdio>

#include "spotify/core/version.h"
#include "spotify/playback/download/download_log.h"
#include "utility/text.h"

namespace orvik::spotify {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr size_t kMaxHostLength = 127;

constexpr uint16_t DefaultPort(bool tls) { return tls ? 443 : 80; }

bool Consume(std::string_view& text, std::string_view prefix) {
  if (!text.starts_with(prefix)) return false;
  text.remove_prefix(prefix.size());
  return true;
}

// Takes a decimal number from the front. False when there is none or it does not fit.
template <typename Number>
bool ConsumeNumber(std::string_view& text, Number& number) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  text.remove_prefix(end - text.data());
  return error == std::errc();
}

bool ParseStatusLine(std::string_view line, HttpResponseHeaders& headers) {
  if (!Consume(line, "HTTP/1.")) return false;
  const size_t space = line.find(' ');
  if (space == std::string_view::npos) return false;
  headers.keep_alive = !line.starts_with('0');
  line.remove_prefix(space + 1);
  uint16_t status = 0;
  if (!ConsumeNumber(line, status)) return false;
  headers.status = status;
  return status != 0;
}

bool ParseContentRange(std::string_view value, uint32_t requested_offset, HttpResponseHeaders& headers) {
  uint32_t first = 0;
  uint32_t last = 0;
  uint32_t total = 0;
  const bool well_formed = Consume(value, "bytes ") && ConsumeNumber(value, first) && Consume(value, "-") &&
                           ConsumeNumber(value, last) && Consume(value, "/") && ConsumeNumber(value, total);
  if (!well_formed || first != requested_offset || last < first || last >= total) return false;
  headers.total_size = total;
  headers.content_length = last - first + 1;
  headers.has_range = true;
  return true;
}

bool Refuse(std::string_view reason) {
  DOWNLOAD_LOG(kLogError, "%.*s", SP_TEXT_ARGS(reason));
  return false;
}

bool ParseHeader(std::string_view name, std::string_view value, uint32_t requested_offset,
                 HttpResponseHeaders& headers) {
  if (EqualsIgnoringCase(name, "connection")) {
    headers.keep_alive = value == "keep-alive";
  } else if (EqualsIgnoringCase(name, "content-length")) {
    if (!ConsumeNumber(value, headers.content_length)) return Refuse("invalid content-length");
    if (headers.total_size == 0) headers.total_size = headers.content_length;
  } else if (EqualsIgnoringCase(name, "transfer-encoding")) {
    if (EqualsIgnoringCase(value, "chunked")) {
      headers.chunked = true;
    } else if (!EqualsIgnoringCase(value, "identity")) {
      return Refuse("unsupported transfer-encoding");
    }
  } else if (EqualsIgnoringCase(name, "content-encoding")) {
    if (!EqualsIgnoringCase(value, "identity")) return Refuse("CDN content-encoding unsupported");
  } else if (EqualsIgnoringCase(name, "location")) {
    headers.location = value;
    DOWNLOAD_LOG(kLogDebug, "Redirect to %.*s", SP_TEXT_ARGS(value));
  } else if (EqualsIgnoringCase(name, "content-range")) {
    if (!ParseContentRange(value, requested_offset, headers)) {
      DOWNLOAD_LOG(kLogError, "failed to parse or invalid content-range '%.*s' (req_offset:%d)",
                   SP_TEXT_ARGS(value), requested_offset);
      return false;
    }
  } else if (EqualsIgnoringCase(name, "content-type") &&
             !EqualsIgnoringCase(value, "application/octet-stream")) {
    DOWNLOAD_LOG(kLogDebug, "Content-Type: %.*s", SP_TEXT_ARGS(value));
  }
  return true;
}

}  // namespace

int httpio_parse_url(ParsedUrl& out, std::string_view url) {
  const auto is_blank_or_control = [](unsigned char c) { return c <= ' ' || c == 0x7f; };
  if (std::any_of(url.begin(), url.end(), is_blank_or_control)) return kUrlMalformed;
  out.tls = Consume(url, "https://");
  if (!out.tls && !Consume(url, "http://")) return kUrlMalformed;

  out.host = url.substr(0, url.find_first_of(":/"));
  if (out.host.empty() || out.host.size() > kMaxHostLength) return kUrlBadHost;
  url.remove_prefix(out.host.size());

  out.port = DefaultPort(out.tls);
  if (Consume(url, ":") && (!ConsumeNumber(url, out.port) || out.port == 0)) return kUrlMalformed;
  if (!url.empty() && !Consume(url, "/")) return kUrlMalformed;
  out.path = url;
  return 0;
}

std::optional<size_t> httpio_format_request(std::span<char> buffer, const ParsedUrl& url, ByteRange range,
                                            std::string_view user_agent) {
  char port[8] = "";
  if (url.port != DefaultPort(url.tls)) std::snprintf(port, sizeof port, ":%d", url.port);

  char range_line[64] = "";
  if (range.size > 0) {
    std::snprintf(range_line, sizeof range_line, "Range: bytes=%u-%" PRIu64 "\r\n", range.offset,
                  uint64_t{range.offset} + range.size - 1);
  } else if (range.offset > 0) {
    std::snprintf(range_line, sizeof range_line, "Range: bytes=%u-\r\n", range.offset);
  }

  const int length = std::snprintf(buffer.data(), buffer.size(),
                                   "GET /%.*s HTTP/1.1\r\n"
                                   "Host: %.*s%s\r\n"
                                   "Accept-Encoding: identity\r\n"
                                   "User-Agent: %.*s;%s\r\n"
                                   "Cache-Control: no-transform\r\n"
                                   "Connection: keep-alive\r\n"
                                   "Keep-Alive: timeout=300\r\n"
                                   "%s\r\n",
                                   SP_TEXT_ARGS(url.path), SP_TEXT_ARGS(url.host), port,
                                   SP_TEXT_ARGS(user_agent), kLibraryVersion, range_line);
  if (length < 0 || static_cast<size_t>(length) >= buffer.size()) {
    DOWNLOAD_LOG(kLogError, "Failed to format http request");
    return std::nullopt;
  }
  return length;
}

std::optional<size_t> httpio_find_header_end(std::string_view text) {
  constexpr std::string_view kHeadEnd = "\r\n\r\n";
  const size_t at = text.find(kHeadEnd);
  if (at == std::string_view::npos) return std::nullopt;
  return at + kHeadEnd.size();
}

bool httpio_parse_response(HttpResponseHeaders& headers, uint32_t requested_offset, std::string_view text) {
  headers = {};
  size_t end = text.find(kLineEnd);
  if (end == std::string_view::npos) return Refuse("can't find HTTP headers end marker");
  if (!ParseStatusLine(text.substr(0, end), headers)) {
    return Refuse("invalid HTTP header, can't find protocol marker or status code");
  }

  while (end != 0) {
    text.remove_prefix(end + kLineEnd.size());
    end = text.find(kLineEnd);
    if (end == std::string_view::npos) {
      DOWNLOAD_LOG(kLogError, "failed to find HTTP header line end marker");
      break;
    }
    const std::string_view line = text.substr(0, end);
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view value = line.substr(std::min(line.find_first_not_of(' ', colon + 1), line.size()));
    if (!ParseHeader(line.substr(0, colon), value, requested_offset, headers)) return false;
  }

  // Bodies are read by length alone, so the chunk framing would pass for audio.
  if (headers.chunked && headers.content_length != 0) return Refuse("unsupported transfer-encoding");
  return true;
}

}  // namespace orvik::spotify
