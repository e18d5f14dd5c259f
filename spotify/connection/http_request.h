#pragma once

// The head of a request to the web server.

#include <cstddef>
#include <string_view>

namespace orvik::spotify {

// The views are into the received text.
struct HttpRequestHead {
  enum class Status { kIncomplete, kOk, kBadRequestLine, kBadContentLength, kUnknownMethod };

  Status status = Status::kIncomplete;
  bool is_post = false;
  std::string_view url;    // Of a GET: without its query, and without a slash just before that.
  std::string_view query;  // Of a GET.
  size_t size = 0;         // With the empty line.
  size_t content_length = 0;
};

// Head and body together must be smaller than `capacity`.
HttpRequestHead ParseHttpRequestHead(std::string_view received, size_t capacity);

}  // namespace orvik::spotify
