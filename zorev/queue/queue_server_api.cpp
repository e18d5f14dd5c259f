#include "zorev/queue/queue_server_api.h"

#include <utility>

#include "zorev/common/log.h"
#include "zorev/common/text.h"
#include "zorev/util/httpclient/url_encoding.h"

namespace quarn {
namespace {

using Method = HttpRequest::Method;

std::vector<std::string> buildHeaders(const ServerInfo& server, Method method) {
  std::vector<std::string> headers;
  if (!server.headerAuth.empty()) {
    headers.push_back("Authorization: " + server.headerAuth);
  } else if (!server.accessToken.empty()) {
    headers.push_back("Authorization: Bearer " + server.accessToken);
  }
  headers.insert(headers.end(), server.httpHeaderFields.begin(), server.httpHeaderFields.end());
  if (method != Method::GET) headers.push_back("Content-Type: application/json");
  return headers;
}

HttpRequest buildRequest(const ServerInfo& server, Method method, const std::string& queue_id,
                         const char* path, HttpRequest::QueryParams query, std::string body = {}) {
  return {method, server.serverUrl + '/' + encodePathSegment(queue_id) + path, std::move(query),
          buildHeaders(server, method), std::move(body)};
}

}  // namespace

HttpRequest buildWindowRequest(const ServerInfo& server, const QueueWindow& window) {
  const QueueInfo& info = window.info();
  HttpRequest request = buildRequest(server, Method::GET, info.queue_id, "/window",
                                     {{"aftersize", std::to_string(info.max_after_size)},
                                      {"beforesize", std::to_string(info.max_before_size)},
                                      {"itemid", window.currentItem().getItemId()}});
  request.retryWhileServerIsBusy();
  return request;
}

HttpRequest buildRepeatModeRequest(const ServerInfo& server, const QueueWindow& window, RepeatMode mode) {
  const Json body = Json::Object{{"repeat_mode", transformToLower(std::string(repeatModeText(mode)))}};
  return buildRequest(server, Method::PUT, window.info().queue_id, "/repeatmode", {}, body.dump());
}

HttpRequest buildShuffleRequest(const ServerInfo& server, const QueueWindow& window, bool shuffle) {
  const Json body = Json::Object{{"current_item", window.currentItem().getItemId()}, {"shuffle", shuffle}};
  return buildRequest(server, Method::PUT, window.info().queue_id, "/shuffle", {}, body.dump());
}

HttpRequest buildDeleteRequest(const ServerInfo& server, const std::string& queue_id,
                               const std::string& item_id) {
  return buildRequest(server, Method::DELETE, queue_id, "/items/before",
                      {{"itemid", item_id}, {"onlyactives", "true"}});
}

HttpRequest buildQueueRequest(const ServerInfo& server, const std::string& queue_id) {
  return buildRequest(server, Method::GET, queue_id, "", {{"id", queue_id}});
}

std::optional<WindowAnswer> parseWindowAnswer(std::string_view body) {
  std::string error;
  const auto answer = Json::parse(body, &error);
  if (!answer) {
    QUARN_LOG_ERROR("parse error : {}", error);
    return std::nullopt;
  }
  return WindowAnswer{.items = parseQueueItems((*answer)["items"], QueueItem::Form::kCloud),
                      .includes_head = (*answer)["includes_head"].asBool(),
                      .includes_tail = (*answer)["includes_tail"].asBool()};
}

}  // namespace quarn
