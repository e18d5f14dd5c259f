#include "zorev/queue/queue_server_console.h"

#include <fmt/core.h>

#include "zorev/common/mask.h"
#include "zorev/common/text.h"
#include "zorev/queue/queue_server_api.h"
#include "zorev/util/httpclient/http_client.h"

namespace quarn {
namespace {

constexpr size_t kArgCount = 2;
constexpr char kWrongArgCount[] = "too few args";
constexpr char kNotANumber[] = "Invalid string. param=";

std::string dumpHeaderLines(const std::vector<std::string>& lines, const char* indent) {
  std::string text;
  for (const std::string& line : lines) text += indent + maskHeaderLine(line) + '\n';
  return text;
}

std::string errorBody(const char* error, const char* description) {
  return Json(Json::Object{{"error", error}, {"error_description", description}}).dump();
}

}  // namespace

std::string QueueServerConsole::dump(const ServerInfo& server) {
  std::string text = "server_url              : " + server.serverUrl + '\n';
  text += "authInfo\n";
  text += "  header_auth           : " + mask(server.headerAuth) + '\n';
  text += "  oauthServerInfo\n";
  text += "    serverUrl           : " + server.oauthServerUrl + '\n';
  text += "    authInfo\n";
  text += "      headerAuth        : " + mask(server.oauthHeaderAuth) + '\n';
  text += "      oauthParameters\n";
  text += "        accessToken     : " + mask(server.accessToken) + '\n';
  text += "        refreshToken    : " + mask(server.refreshToken) + '\n';
  text += "    httpHeaderFields\n" + dumpHeaderLines(server.oauthHttpHeaderFields, "      ");
  text += "httpHeaderFields\n" + dumpHeaderLines(server.httpHeaderFields, "  ");
  return text;
}

std::string QueueServerConsole::debugQueueApi(const Args& args, const ServerInfo& server,
                                              const std::string& queue_id) {
  if (args.size() != kArgCount) return kWrongArgCount;
  if (args[1] != "getqueue") return "Invalid parameter:" + args[1] + '\n';

  HttpClient client(/*keepalive=*/true);
  std::string error;
  const auto queue = Json::parse(client.request(buildQueueRequest(server, queue_id)).bodyView(), &error);
  if (!queue) return "parse error:" + error + '\n';
  return fmt::format("{:-<42}\nget queue successfully.\nrepeat :  {}\nshuffle : {}\n", "",
                     (*queue)["repeat_mode"].asString(), (*queue)["shuffled"].asBool() ? "on" : "off");
}

std::string QueueServerConsole::debugServerDelay(const Args& args) {
  if (args.size() != kArgCount) return kWrongArgCount;
  const auto seconds = parseDigits(args[1]);
  if (!seconds) return kNotANumber + args[1];
  return fmt::format("sleep successfully. time:[{}] second", *seconds);
}

std::string QueueServerConsole::debugServerErrror(const Args& args) {
  if (args.size() != kArgCount) return kWrongArgCount;
  const auto number = parseDigits(args[1]);
  if (!number) return kNotANumber + args[1];

  const auto status = static_cast<unsigned>(*number);
  if (status == http_status::kBadRequest) error_body_ = errorBody("invalid_request", "Token is missing");
  if (status == http_status::kUnauthorized) error_body_ = errorBody("expired_token", "Token is expired");
  return fmt::format("HttpResponse set successfully. code={}, body={}", status, error_body_);
}

}  // namespace quarn
