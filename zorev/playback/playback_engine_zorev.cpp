#include "zorev/playback/playback_engine_zorev.h"

#include <chrono>
#include <optional>
#include <string_view>
#include <utility>

#include "utility/settings.h"
#include "zorev/common/log.h"
#include "zorev/common/mask.h"
#include "zorev/playback/events/zorev_event_send_task.h"
#include "zorev/playback/zorev_url_fetch_task.h"

namespace quarn {
namespace {

// How long the end of a session waits for its event sends.
constexpr std::chrono::milliseconds kLastSendGrace{500};

// Sub-statuses of a 4xx answer.
bool meansTrackUnavailable(int sub_status) { return sub_status == 4005 || sub_status == 4007; }
bool meansTokenRejected(int sub_status) { return sub_status >= 11001 && sub_status <= 11003; }

// The OAuth server and the content server spell the member differently.
std::optional<int> parseSubStatus(std::string_view body) {
  std::string error;
  const Json answer = Json::parse(body, &error).value_or(Json());
  if (answer.isNull()) {
    QUARN_LOG_ERROR("Invalid response: body={}, parse_error={}", body, error);
    return std::nullopt;
  }
  for (const char* key : {"sub_status", "subStatus"}) {
    if (answer[key].isNumber()) return answer[key].asInt();
  }
  QUARN_LOG_WARN("no sub status");
  return std::nullopt;
}

TrackDescription describeTrack(const ServerInfo& info, const PlaybackEngineGeneric::Media& media) {
  return {.credential = info.sessionCredential,
          .access_token = info.accessToken,
          .product = {.id = media.id, .type = media.type, .source_info = media.properties}};
}

}  // namespace

PlaybackEngineZorev::PlaybackEngineZorev(const std::string& client_id, const std::string& model_name)
    : PlaybackEngineZorev(client_id, model_name, orvik::TextSetting("ORVIK_ZOREV_EVENT_URL", "")) {}

PlaybackEngineZorev::PlaybackEngineZorev(const std::string& client_id, const std::string& model_name,
                                         const std::string& event_base_url)
    : client_id_(client_id),
      recorder_(ZorevEventHandler(client_id, model_name, event_base_url),
                [this](const auto& send_task) { return threadpool_.postTask(send_task); }) {}

void PlaybackEngineZorev::connect(const std::shared_ptr<IMediaPlayer>& player,
                                  const std::shared_ptr<PlaybackEngineGeneric::Delegate>& delegate) {
  PlaybackEngineGeneric::connect(player, delegate);
  threadpool_.setDelegate(std::static_pointer_cast<PlaybackEngineZorev>(shared_from_this()));
  threadpool_.start();
}

void PlaybackEngineZorev::disconnect() {
  // First, so that no report of the player can post a send to a pool that has stopped.
  PlaybackEngineGeneric::disconnect();
  // The last batch tells how the session's last track ended: it goes even while another is in flight, and a
  // server that answers at all has a moment to take both. A fetch, or a silent server, is cut short then.
  recorder_.sendWaitingBatch();
  threadpool_.stopWithin(kLastSendGrace);
  recorder_.reset();
  clearToken();
}

status_t PlaybackEngineZorev::prepare(uint32_t seqno, const ServerInfo& info, const Media& media,
                                      bool implicit) {
  const std::lock_guard lock(mutex_);
  if (!QUARN_ASSERT(player_ != nullptr)) return status_t::kFailure;
  media_seqno_ = seqno;
  recorder_.prepare(describeTrack(info, media), implicit);
  sendZorevHttpRequest(info, media, /*next=*/false);
  return status_t::kSuccess;
}

status_t PlaybackEngineZorev::prepareNext(uint32_t seqno, const ServerInfo& info, const Media& media) {
  const std::lock_guard lock(mutex_);
  if (!QUARN_ASSERT(player_ != nullptr) || !isCurrent(seqno)) return status_t::kFailure;
  recorder_.prepareNext(describeTrack(info, media));
  sendZorevHttpRequest(info, media, /*next=*/true);
  return status_t::kSuccess;
}

status_t PlaybackEngineZorev::cancelNext(uint32_t seqno) {
  const status_t result = PlaybackEngineGeneric::cancelNext(seqno);
  recorder_.cancelNext();
  return result;
}

status_t PlaybackEngineZorev::play(bool from_prepared) {
  recorder_.play(from_prepared);
  return PlaybackEngineGeneric::play(from_prepared);
}

status_t PlaybackEngineZorev::pause() {
  recorder_.pause();
  return PlaybackEngineGeneric::pause();
}

status_t PlaybackEngineZorev::stop() {
  const std::lock_guard lock(mutex_);
  cancelFetch();
  recorder_.stop();
  return QUARN_ASSERT(player_ != nullptr) ? player_->stop() : status_t::kFailure;
}

status_t PlaybackEngineZorev::seekTo(uint64_t position_ms) {
  // Taken first: the player may report the new position before its call returns.
  const int32_t from_ms = recorder_.estimatedPosition();
  const status_t result = PlaybackEngineGeneric::seekTo(position_ms);
  if (result == status_t::kSuccess) recorder_.seekTo(from_ms, static_cast<int32_t>(position_ms));
  return result;
}

void PlaybackEngineZorev::clearToken() {
  const std::lock_guard lock(mutex_);
  token_.clear();
  token_origin_ = {};
}

void PlaybackEngineZorev::enableServerVerification(bool enable) {
  PlaybackEngineGeneric::enableServerVerification(enable);
  server_verification_ = enable;
}

std::string PlaybackEngineZorev::debug(const std::vector<std::string>& args) {
  if (!args.empty() && args.front() == "servererr") return ZorevUrlFetchTask::debugServerErr(args);
  return PlaybackEngineGeneric::debug(args);
}

void PlaybackEngineZorev::onStatusUpdated(const PlayStatus& status, const AudioItem& item) {
  recorder_.onStatusUpdated(status.state);
  PlaybackEngineGeneric::onStatusUpdated(status, item);
}

void PlaybackEngineZorev::onProgressUpdated(uint64_t position_ms, uint64_t duration_ms) {
  recorder_.onProgressUpdated(static_cast<int32_t>(position_ms), static_cast<int32_t>(duration_ms));
  PlaybackEngineGeneric::onProgressUpdated(position_ms, duration_ms);
}

void PlaybackEngineZorev::onPlaybackCompleted(bool has_next) {
  recorder_.onPlaybackCompleted(has_next);
  PlaybackEngineGeneric::onPlaybackCompleted(has_next);
}

void PlaybackEngineZorev::onPlaybackError(const PlaybackError& error) {
  recorder_.onPlaybackError();
  PlaybackEngineGeneric::onPlaybackError(error);
}

void PlaybackEngineZorev::onCompleted(const std::shared_ptr<ThreadPool::ITask>& task) {
  if (const auto* fetch = dynamic_cast<const ZorevUrlFetchTask*>(task.get())) {
    onFetchCompleted(*fetch);
  } else if (const auto* send = dynamic_cast<const ZorevEventSendTask*>(task.get())) {
    const HttpResponse& response = send->getResponse();
    QUARN_LOG_DEBUG("Received zorev event response: {}, {}, {}", send->getId(), response.status_code,
                    response.bodyView());
    recorder_.handleSentEvents(send->getId(), response.status_code == http_status::kOk);
  }
}

void PlaybackEngineZorev::onFetchCompleted(const ZorevUrlFetchTask& task) {
  const std::lock_guard lock(mutex_);
  if (!isAwaited(task.getId())) return;
  const bool next = std::exchange(fetch_, {}).next;

  const HttpResponse& response = task.getResponse();
  const ZorevUrlFetchTask::Result result = task.getResult();
  const auto& playback_info = result.playback_info;
  token_ = result.token;
  QUARN_LOG_DEBUG("url fetch end: {}, {}, {}", task.getId(), response.status_code,
                  playback_info ? maskUrl(playback_info->audio_item.url) : "");

  if (playback_info) {
    recorder_.onFetchSucceeded(playback_info->media_info);
    handToPlayer(playback_info->audio_item, next);
  } else {
    recorder_.onFetchFailed(response.status_code);
    QUARN_LOG_WARN("url fetch error: {}, {}, {}", task.getId(), response.status_code, response.bodyView());
    reportFetchError(checkStatusCode(response), response, next);
  }
}

void PlaybackEngineZorev::sendZorevHttpRequest(const ServerInfo& info, const Media& media, bool next) {
  cancelFetch();
  const TokenOrigin origin = {info.serverUrl, info.oauthServerUrl, ZorevUrlFetchTask::appTokenOf(info)};
  if (origin != std::exchange(token_origin_, origin)) token_.clear();

  const auto task = std::make_shared<ZorevUrlFetchTask>(ZorevUrlFetchTask::Request{
      .server = info, .clientId = client_id_, .mediaId = media.id, .token = token_, .mediaType = media.type});
  task->enableServerVerification(server_verification_);
  beginFetch(threadpool_.postTask(task), next);
}

PlaybackEngineGeneric::RecoveryAction PlaybackEngineZorev::checkStatusCode(const HttpResponse& response) {
  const auto sub_status = parseSubStatus(response.bodyView());
  if (sub_status && http_status::isClientError(response.status_code)) {
    if (meansTrackUnavailable(*sub_status)) return RecoveryAction::SKIP_TO_NEXT;
    if (meansTokenRejected(*sub_status)) token_.clear();
  }
  // Whatever the fault, this is the one that makes the app send its server data anew.
  return RecoveryAction::TOKEN_EXPIRED;
}

}  // namespace quarn
