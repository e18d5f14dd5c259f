#include "zorev/util/httpclient/http_request.h"

#include <string_view>
#include <utility>

#include "zorev/util/httpclient/http_response.h"

namespace quarn {
namespace {

std::string hostOf(std::string_view url) {
  constexpr std::string_view kSchemeEnd = "://";
  const size_t scheme_end = url.find(kSchemeEnd);
  if (scheme_end == std::string_view::npos) return {};
  url.remove_prefix(scheme_end + kSchemeEnd.size());
  return std::string(url.substr(0, url.find('/')));
}

}  // namespace

HttpRequest::HttpRequest(Method method, std::string url, QueryParams query_params,
                         std::vector<std::string> headers, std::string body)
    : method(method),
      url(std::move(url)),
      host(hostOf(this->url)),
      query_params(std::move(query_params)),
      headers(std::move(headers)),
      body(std::move(body)) {}

void HttpRequest::retryWhileServerIsBusy() {
  retry_condition = retryOn_429_5XX;
  retry_intervals_ms = {500, 1000, 2000};
}

bool retryOn_429_5XX(unsigned status) {
  return status == http_status::kTooManyRequests || http_status::isServerError(status);
}

}  // namespace quarn
