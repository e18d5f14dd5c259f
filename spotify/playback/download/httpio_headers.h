#pragma once

// The text of HTTP: URLs, the GET request and the response head. No sockets here.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace orvik::spotify {

// An http or https URL. The views point into the text that was parsed.
struct ParsedUrl {
  std::string_view host;
  uint16_t port = 0;
  bool tls = false;
  std::string_view path;  // After the first "/".
};

inline constexpr int kUrlMalformed = -1;
inline constexpr int kUrlBadHost = -2;  // Empty, or 128 characters or more.

// Returns 0 or one of the two codes above. A URL that could add to or split the request is malformed.
int httpio_parse_url(ParsedUrl& out, std::string_view url);

// Part of a file.
struct ByteRange {
  uint32_t offset = 0;
  uint32_t size = 0;  // 0 reaches to the end of the file.
};

// Writes a GET request and returns its length; nothing when it does not fit.
std::optional<size_t> httpio_format_request(std::span<char> buffer, const ParsedUrl& url, ByteRange range,
                                            std::string_view user_agent);

// The length of the head with its empty line, once `text` holds all of it.
std::optional<size_t> httpio_find_header_end(std::string_view text);

// What a download needs of a response head.
struct HttpResponseHeaders {
  int status = 0;
  uint32_t total_size = 0;  // Of the whole file; 0 when unknown.
  uint32_t content_length = 0;
  bool has_range = false;  // The body is known to start at the requested offset.
  bool keep_alive = false;
  bool chunked = false;
  std::string_view location;  // Points into the text that was parsed.

  bool is_success() const { return status == 200 || status == 206; }
  bool is_redirect() const { return status >= 301 && status <= 307 && !location.empty(); }
};

// False for a malformed head, and for a body that is encoded or starts elsewhere than requested. `headers`
// then still hold the status, if there was one.
bool httpio_parse_response(HttpResponseHeaders& headers, uint32_t requested_offset, std::string_view text);

}  // namespace orvik::spotify
