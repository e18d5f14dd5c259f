#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

// Values of HttpResponse::status_code. Those below 100 say why there was no answer.
namespace http_status {

inline constexpr unsigned kNoAttempt = 0;
inline constexpr unsigned kTlsSetupFailed = 10;
inline constexpr unsigned kTimedOut = 11;
inline constexpr unsigned kAborted = 20;
inline constexpr unsigned kTransportFailed = 99;  // Includes a certificate that does not verify.

inline constexpr unsigned kOk = 200;
inline constexpr unsigned kNoContent = 204;
inline constexpr unsigned kBadRequest = 400;
inline constexpr unsigned kUnauthorized = 401;
inline constexpr unsigned kForbidden = 403;
inline constexpr unsigned kNotFound = 404;
inline constexpr unsigned kTooManyRequests = 429;
inline constexpr unsigned kInternalServerError = 500;

constexpr bool isSuccess(unsigned status) { return status / 100 == 2; }
constexpr bool isClientError(unsigned status) { return status / 100 == 4; }
constexpr bool isServerError(unsigned status) { return status / 100 == 5; }

}  // namespace http_status

// Tokens, manifests, queue windows and event answers are a few KiB. A longer answer is refused, as a failed
// transfer, before it can take the board's memory.
inline constexpr size_t kMaxResponseBodyBytes = 8 * 1024 * 1024;

// The outcome of an HttpRequest. A body may come near kMaxResponseBodyBytes: move it, read it through
// bodyView(), and copy it only where a text must outlive the response.
struct HttpResponse {
  unsigned status_code = http_status::kNoAttempt;
  std::vector<std::string> headers;  // Each line keeps its CR; the status line is left out.
  std::vector<char> body;

  std::string_view bodyView() const { return {body.data(), body.size()}; }
  std::string bodyText() const { return {body.begin(), body.end()}; }
  void setBodyText(const std::string& text) { body.assign(text.begin(), text.end()); }
};

}  // namespace quarn
