#include "zorev/playback/playback_engine_generic.h"

#include <utility>

#include "zorev/common/log.h"
#include "zorev/common/mask.h"

namespace quarn {

PlaybackEngineGeneric::~PlaybackEngineGeneric() {
  QUARN_ASSERT(player_ == nullptr);
  QUARN_ASSERT(delegate_.expired());
}

void PlaybackEngineGeneric::connect(const std::shared_ptr<IMediaPlayer>& player,
                                    const std::shared_ptr<Delegate>& delegate) {
  QUARN_ASSERT(player_ == nullptr);
  QUARN_ASSERT(delegate_.expired());
  QUARN_ASSERT(delegate != nullptr);
  player_ = player;
  delegate_ = delegate;
  if (QUARN_ASSERT(player != nullptr)) player->connect(this);
  http_client_.start();
}

void PlaybackEngineGeneric::disconnect() {
  {
    const std::lock_guard lock(mutex_);
    cancelFetch();
  }
  if (QUARN_ASSERT(player_ != nullptr)) player_->disconnect();
  // Unlocked: the worker may be waiting for the lock with an answer. No answer is wanted any more, and a
  // silent server would hold us here.
  http_client_.stopNow();
  QUARN_ASSERT(!delegate_.expired());
  player_.reset();
  delegate_.reset();
}

status_t PlaybackEngineGeneric::prepare(uint32_t seqno, const std::string& url) {
  const std::lock_guard lock(mutex_);
  if (!QUARN_ASSERT(player_ != nullptr)) return status_t::kFailure;
  media_seqno_ = seqno;
  cancelFetch();
  return handToPlayer({.url = url}, /*next=*/false);
}

status_t PlaybackEngineGeneric::prepare(uint32_t seqno, const ServerInfo& info, const Media& media, bool) {
  const std::lock_guard lock(mutex_);
  if (!QUARN_ASSERT(player_ != nullptr)) return status_t::kFailure;
  media_seqno_ = seqno;
  requestUrlFetch(info, media.id, /*next=*/false);
  return status_t::kSuccess;
}

status_t PlaybackEngineGeneric::prepareNext(uint32_t seqno, const std::string& url) {
  const std::lock_guard lock(mutex_);
  if (!QUARN_ASSERT(player_ != nullptr) || !isCurrent(seqno)) return status_t::kFailure;
  return handToPlayer({.url = url}, /*next=*/true);
}

status_t PlaybackEngineGeneric::prepareNext(uint32_t seqno, const ServerInfo& info, const Media& media) {
  const std::lock_guard lock(mutex_);
  if (!QUARN_ASSERT(player_ != nullptr) || !isCurrent(seqno)) return status_t::kFailure;
  requestUrlFetch(info, media.id, /*next=*/true);
  return status_t::kSuccess;
}

status_t PlaybackEngineGeneric::cancelNext(uint32_t seqno) {
  const std::lock_guard lock(mutex_);
  // Whichever item it was to follow, the controller has forgotten it.
  if (fetch_.next) cancelFetch();
  if (!QUARN_ASSERT(player_ != nullptr) || !isCurrent(seqno)) return status_t::kFailure;
  return player_->prepareNext(AudioItem{});
}

status_t PlaybackEngineGeneric::play(bool) {
  return QUARN_ASSERT(player_ != nullptr) ? player_->play() : status_t::kFailure;
}

status_t PlaybackEngineGeneric::pause() {
  return QUARN_ASSERT(player_ != nullptr) ? player_->pause() : status_t::kFailure;
}

status_t PlaybackEngineGeneric::stop() {
  const std::lock_guard lock(mutex_);
  if (!QUARN_ASSERT(player_ != nullptr)) return status_t::kFailure;
  media_seqno_ = 0;
  cancelFetch();
  const status_t result = player_->stop();
  onStatusUpdated(PlayStatus{}, AudioItem{});
  onProgressUpdated(0, 0);
  return result;
}

status_t PlaybackEngineGeneric::seekTo(uint64_t position_ms) {
  return QUARN_ASSERT(player_ != nullptr) ? player_->seekTo(position_ms) : status_t::kFailure;
}

status_t PlaybackEngineGeneric::interrupt(bool on) {
  return QUARN_ASSERT(player_ != nullptr) ? player_->interrupt(on) : status_t::kFailure;
}

std::string PlaybackEngineGeneric::debug(const std::vector<std::string>& args) {
  if (args.empty() || args.front() != "playbackerr") return "Invalid target";
  const auto delegate = delegate_.lock();
  if (!delegate) return "Delegate not found";
  delegate->onPlaybackError(media_seqno_, PlaybackError{});
  return "Successfully called onPlaybackError";
}

void PlaybackEngineGeneric::onStatusUpdated(const PlayStatus& status, const AudioItem& item) {
  if (const auto delegate = delegate_.lock()) delegate->onStatusUpdated(status, item);
}

void PlaybackEngineGeneric::onProgressUpdated(uint64_t position_ms, uint64_t duration_ms) {
  if (const auto delegate = delegate_.lock()) delegate->onProgressUpdated(position_ms, duration_ms);
}

void PlaybackEngineGeneric::onAudioFormatUpdated(const AudioFormat& format) {
  if (const auto delegate = delegate_.lock()) delegate->onAudioFormatUpdated(format);
}

void PlaybackEngineGeneric::onPlaybackCompleted(bool has_next) {
  if (const auto delegate = delegate_.lock()) delegate->onPlaybackCompleted(media_seqno_, has_next);
}

void PlaybackEngineGeneric::onPlaybackError(const PlaybackError& error) {
  if (const auto delegate = delegate_.lock()) delegate->onPlaybackError(media_seqno_, error);
}

void PlaybackEngineGeneric::onRequestNextMedia() {
  if (const auto delegate = delegate_.lock()) delegate->onRequestNextMedia(media_seqno_);
}

bool PlaybackEngineGeneric::isCurrent(uint32_t seqno) const {
  if (seqno == media_seqno_) return true;
  QUARN_LOG_DEBUG("old media_seqno: now={}, in={}", media_seqno_.load(), seqno);
  return false;
}

void PlaybackEngineGeneric::beginFetch(TaskId task_id, bool next) {
  fetch_ = {task_id, next};
  QUARN_ASSERT_AS(task_id != 0, "task_id_ != 0");
  QUARN_LOG_DEBUG("url fetch start: {}", task_id);
}

void PlaybackEngineGeneric::cancelFetch() {
  if (fetch_.task_id != 0) cancelTask(fetch_.task_id);
  fetch_ = {};
}

bool PlaybackEngineGeneric::isAwaited(TaskId task_id) const {
  if (task_id == fetch_.task_id) return true;
  QUARN_LOG_DEBUG("url fetch discard: {}", task_id);
  return false;
}

status_t PlaybackEngineGeneric::handToPlayer(const AudioItem& item, bool next) {
  const status_t result = next ? player_->prepareNext(item) : player_->prepare(item);
  if (result != status_t::kSuccess) {
    // A next item gets another chance as the current one, when its turn comes.
    if (!next) onPlaybackError({.track_status = kTrackStatusUnplayable});
    return result;
  }
  const auto delegate = delegate_.lock();
  if (delegate && next) delegate->onPreparedNext(media_seqno_, item);
  if (delegate && !next) delegate->onPrepared(media_seqno_, item);
  return result;
}

void PlaybackEngineGeneric::reportFetchError(RecoveryAction action, const HttpResponse& response, bool next) {
  const auto delegate = delegate_.lock();
  if (!delegate) return;
  if (next) {
    delegate->onPrepareNextError(media_seqno_, action, response);
  } else {
    delegate->onPrepareError(media_seqno_, action, response);
  }
}

void PlaybackEngineGeneric::onReceived(TaskId task_id, HttpResponse response) {
  const std::lock_guard lock(mutex_);
  if (!isAwaited(task_id)) return;
  const bool next = std::exchange(fetch_, {}).next;

  std::string url = http_status::isSuccess(response.status_code) ? response.bodyText() : "";
  QUARN_LOG_DEBUG("url fetch end: {}, {}", task_id, maskUrl(url));
  if (url.empty()) {
    reportFetchError(RecoveryAction::TOKEN_EXPIRED, response, next);
  } else {
    handToPlayer({.url = std::move(url)}, next);
  }
}

void PlaybackEngineGeneric::requestUrlFetch(const ServerInfo& info, const std::string& media_id, bool next) {
  cancelFetch();
  const HttpRequest request(HttpRequest::Method::GET, info.serverUrl, {{"media_id", media_id}},
                            info.httpHeaderFields, /*body=*/"");
  beginFetch(http_client_.request(request, shared_from_this()), next);
}

}  // namespace quarn
