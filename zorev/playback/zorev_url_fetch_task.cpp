#include "zorev/playback/zorev_url_fetch_task.h"

#include <string_view>

#include "zorev/common/log.h"
#include "zorev/common/mask.h"
#include "zorev/common/protocol.h"
#include "zorev/common/text.h"
#include "zorev/util/httpclient/url_encoding.h"

namespace quarn {
namespace {

constexpr char kDefaultAssetpresentation[] = "FULL";
constexpr char kDefaultPlaybackMode[] = "STREAM";
constexpr char kDefaultVideoQuality[] = "AUDIO_ONLY";
constexpr char VIDEO_QUALITY[] = "videoquality";
constexpr char TRACKS[] = "tracks";
constexpr char VIDEOS[] = "videos";
constexpr char ACCESS_TOKEN[] = "access_token";
constexpr std::string_view BEARER = "Bearer ";

std::string maskedForm(ServerInfo::Parameters form) {
  for (auto& [name, value] : form) value = mask(value);
  return encodeParameters(form);
}

// The streaming token; empty if the answer holds none, with the parser's complaint, if any, in `error`.
std::string parseTokenSwitchUrlRequest(std::string_view answer_text, std::string& error) {
  QUARN_LOG_DEBUG("token resp body={}", maskJsonText(answer_text));
  const Json answer = Json::parse(answer_text, &error).value_or(Json());
  return answer[ACCESS_TOKEN].asString();
}

}  // namespace

std::string ZorevUrlFetchTask::appTokenOf(const ServerInfo& server) {
  if (server.headerAuth.empty()) return server.accessToken;
  const size_t index = server.headerAuth.find(BEARER);
  return index == std::string::npos ? "" : server.headerAuth.substr(index + BEARER.size());
}

void ZorevUrlFetchTask::execute() {
  if (request_.token.empty()) {
    const std::string app_token = appTokenOf(request_.server);
    if (app_token.empty()) {
      // An authorization value that yields no token lacks the "Bearer ".
      QUARN_ASSERT_AS(request_.server.headerAuth.empty(), "index != std::string::npos");
      QUARN_LOG_ERROR("access_token is not provided.");
      return;
    }
    if (!executeSwitchToken(app_token)) return;
  }
  if (executeGetStreamUrl()) QUARN_LOG_DEBUG("Http fetch successed.");
}

bool ZorevUrlFetchTask::executeSwitchToken(const std::string& app_token) {
  response_ = http_client_.request(buildTokenSwitchUrlRequest(app_token), stopToken());
  if (response_.status_code != http_status::kOk) return false;

  std::string error;
  request_.token = parseTokenSwitchUrlRequest(response_.bodyView(), error);
  if (!request_.token.empty()) return true;
  // The answer of a failed fetch goes to the log and to the apps, and this one may hold other tokens. Masked
  // once, after its parsed value has gone: the answer may come near the bound.
  response_.setBodyText(maskJsonText(response_.bodyView()));
  QUARN_LOG_ERROR("Invalid response: body={}, parse_error={}", response_.bodyView(), error);
  QUARN_LOG_ERROR("Switch token error.");
  return false;
}

bool ZorevUrlFetchTask::executeGetStreamUrl() {
  response_ = http_client_.request(buildStreamUrlRequest(), stopToken());
  if (response_.status_code != http_status::kOk) return false;

  playback_info_ = parseStreamUrlRequest(response_.bodyView());
  if (!playback_info_) QUARN_LOG_ERROR("Get stream url error.");
  return playback_info_.has_value();
}

HttpRequest ZorevUrlFetchTask::buildTokenSwitchUrlRequest(const std::string& app_token) const {
  ServerInfo::Parameters form = {{ACCESS_TOKEN, app_token}, {"client_id", request_.clientId}};
  for (const auto& [name, value] : request_.server.formParameters)
    form.emplace(transformToLower(name), value);
  QUARN_LOG_DEBUG("body:{}", maskedForm(form));
  return HttpRequest(HttpRequest::Method::POST, request_.server.oauthServerUrl, {},
                     {"Content-Type: application/x-www-form-urlencoded"}, encodeParameters(form));
}

HttpRequest ZorevUrlFetchTask::buildStreamUrlRequest() const {
  const bool is_video = request_.mediaType == kMediaTypeVideo;
  const std::string url = fmt::format("{}/{}/{}/playbackinfopostpaywall", request_.server.serverUrl,
                                      is_video ? VIDEOS : TRACKS, encodePathSegment(request_.mediaId));

  HttpRequest::QueryParams query = {{"assetpresentation", kDefaultAssetpresentation},
                                    {"playbackmode", kDefaultPlaybackMode}};
  if (is_video) query[VIDEO_QUALITY] = kDefaultVideoQuality;
  for (const auto& [name, value] : request_.server.queryParameters) {
    const std::string key = transformToLower(name);
    query.emplace(key, key == "audioquality" || key == "audiomode" ? transformToUpper(value) : value);
  }

  HttpRequest request(HttpRequest::Method::GET, url, query, {"authorization: Bearer " + request_.token}, "");
  request.retryWhileServerIsBusy();
  return request;
}

std::string ZorevUrlFetchTask::debugServerErr(const std::vector<std::string>& args) {
  static HttpResponse dummy_resp_token;
  static HttpResponse dummy_resp_fetch;

  if (args.size() != 3) return "too few args";
  const std::string& target = args[1];
  const auto sub_status = parseDigits(args[2]);
  if (!sub_status) return "Invalid string. param=" + args[2];
  if (target != "token" && target != "fetch") return "Invalid target";

  const bool for_token = target == "token";
  HttpResponse& dummy = for_token ? dummy_resp_token : dummy_resp_fetch;
  dummy.status_code = http_status::kBadRequest;
  if (*sub_status == 0) return {};
  const Json body =
      Json::Object{{"status", dummy.status_code}, {for_token ? "sub_status" : "subStatus", *sub_status}};
  dummy.setBodyText(body.dump());
  return target + " HttpResponse set successfully";
}

}  // namespace quarn
