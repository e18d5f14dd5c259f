#include "spotify/connection/http_request.h"

#include <algorithm>
#include <optional>

#include "spotify/core/log.h"
#include "utility/text.h"

namespace orvik::spotify {
namespace {

using Status = HttpRequestHead::Status;

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kHeadEnd = "\r\n\r\n";

// Takes what precedes `separator`, or everything, off the front of `text`.
std::string_view TakeUntil(std::string_view& text, std::string_view separator) {
  const std::string_view taken = text.substr(0, text.find(separator));
  text.remove_prefix(std::min(taken.size() + separator.size(), text.size()));
  return taken;
}

std::string_view TakeWord(std::string_view& text) {
  text = Trim(text);
  return TakeUntil(text, " ");
}

// None for a negative, overflowing or otherwise unreadable length.
std::optional<size_t> ReadContentLength(std::string_view header_lines) {
  std::optional<size_t> length = 0;
  while (!header_lines.empty() && length) {
    std::string_view value = TakeUntil(header_lines, kLineEnd);
    const std::string_view name = TakeUntil(value, ":");
    value = Trim(value);
    SP_LOG_TO(trace_obj_zc, kLogDebug, "HEADER: %.*s: %.*s", SP_TEXT_ARGS(name), SP_TEXT_ARGS(value));
    if (!EqualsIgnoringCase(name, "Content-Length")) continue;
    length =
        value.starts_with("0x") ? ParseInteger<size_t>(value.substr(2), 16) : ParseInteger<size_t>(value);
    if (length) SP_LOG_TO(trace_obj_zc, kLogDebug, "LENGTH: %zu", *length);
  }
  return length;
}

void SplitQuery(HttpRequestHead& head) {
  head.query = head.url;
  head.url = TakeUntil(head.query, "?");
  if (head.url.ends_with('/')) head.url.remove_suffix(1);
  SP_LOG_TO(trace_obj_zc, kLogDebug, "parsed url: %.*s", SP_TEXT_ARGS(head.url));
  SP_LOG_TO(trace_obj_zc, kLogDebug, "get vars: %.*s", SP_TEXT_ARGS(head.query));
}

}  // namespace

HttpRequestHead ParseHttpRequestHead(std::string_view received, size_t capacity) {
  const size_t end = received.find(kHeadEnd);
  if (end == std::string_view::npos) return {};
  std::string_view lines = received.substr(0, end);

  const std::string_view request_line = TakeUntil(lines, kLineEnd);
  std::string_view words = request_line;
  const std::string_view method = TakeWord(words);
  const std::string_view url = TakeWord(words);
  const std::string_view version = TakeWord(words);
  if (!StartsWithIgnoringCase(version, "HTTP/")) {
    SP_LOG_TO(trace_obj_zc, kLogError, "Invalid request: %.*s", SP_TEXT_ARGS(request_line));
    return {.status = Status::kBadRequestLine};
  }
  SP_LOG_TO(trace_obj_zc, kLogDebug, "%.*s %.*s %.*s", SP_TEXT_ARGS(method), SP_TEXT_ARGS(url),
            SP_TEXT_ARGS(version));

  const size_t size = end + kHeadEnd.size();
  const auto content_length = ReadContentLength(lines);
  if (!content_length || size >= capacity || *content_length >= capacity - size) {
    return {.status = Status::kBadContentLength};
  }
  if (method != "GET" && method != "POST") return {.status = Status::kUnknownMethod};

  HttpRequestHead head{.status = Status::kOk,
                       .is_post = method == "POST",
                       .url = url,
                       .size = size,
                       .content_length = *content_length};
  if (!head.is_post) SplitQuery(head);
  return head;
}

}  // namespace orvik::spotify
