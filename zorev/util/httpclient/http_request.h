#pragma once

#include <map>
#include <string>
#include <vector>

namespace quarn {

// One HTTP request, with the rule by which it is repeated.
struct HttpRequest {
  enum class Method { GET, POST, PUT, DELETE };
  using QueryParams = std::map<std::string, std::string>;

  HttpRequest(Method method, std::string url, QueryParams query_params, std::vector<std::string> headers,
              std::string body);

  // Repeats the request after 0.5 s, 1 s and 2 s for as long as the server answers 429 or 5xx.
  void retryWhileServerIsBusy();

  Method method;
  std::string url;   // Without the query.
  std::string host;  // With its port; connections are kept alive under this key.
  QueryParams query_params;
  std::vector<std::string> headers;  // Whole lines, without their line end.
  std::string body;
  bool (*retry_condition)(unsigned status) = nullptr;
  std::vector<int> retry_intervals_ms;  // One wait before each retry.
};

bool retryOn_429_5XX(unsigned status);

}  // namespace quarn
