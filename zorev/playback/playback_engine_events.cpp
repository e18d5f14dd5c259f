// The engine's callbacks, which come on any thread, and the recovery from its failures.

#include "zorev/common/log.h"
#include "zorev/common/protocol.h"
#include "zorev/playback/playback_controller_impl.h"

namespace quarn {
namespace {

Json::Object itemEvent(uint32_t seq_no) { return {{kJsonMediaSeqNo, static_cast<int32_t>(seq_no)}}; }

Json preparedEvent(uint32_t seq_no, const IMediaPlayer::AudioItem& item) {
  Json::Object data = itemEvent(seq_no);
  if (!item.custom_data.empty()) data[kJsonCustomData] = item.custom_data;
  return data;
}

// Stream URLs are signed for a limited time, which a long pause can outlast.
bool isExpiredStreamUrl(const IMediaPlayer::PlaybackError& error) {
  return error.track_status == kTrackStatusNetworkError && error.http_error_code == http_status::kForbidden;
}

}  // namespace

void PlaybackControllerImpl::onPrepared(uint32_t seq_no, const AudioItem& item) {
  postMessage(kMsgPlaybackNotifyPrepared, preparedEvent(seq_no, item));
}

void PlaybackControllerImpl::onPreparedNext(uint32_t seq_no, const AudioItem& item) {
  postMessage(kMsgPlaybackNotifyPreparedNext, preparedEvent(seq_no, item));
}

void PlaybackControllerImpl::onStatusUpdated(const IMediaPlayer::PlayStatus& status, const AudioItem&) {
  status_.onStatusUpdated(status.state);
}

void PlaybackControllerImpl::onProgressUpdated(uint64_t position_ms, uint64_t duration_ms) {
  status_.onProgressUpdated(position_ms, duration_ms);
}

void PlaybackControllerImpl::onAudioFormatUpdated(const IMediaPlayer::AudioFormat& format) {
  notifier_.speakerNotifyAudioFormatUpdated(format);
}

void PlaybackControllerImpl::onPlaybackCompleted(uint32_t seq_no, bool has_next) {
  Json::Object data = itemEvent(seq_no);
  data[kJsonHasNextMedia] = has_next;
  postMessage(kMsgPlaybackNotifyMpCompleted, data);
}

void PlaybackControllerImpl::onRequestNextMedia(uint32_t seq_no) {
  postMessage(kMsgPlaybackNotifyMpRequestNextMedia, itemEvent(seq_no));
}

void PlaybackControllerImpl::onPrepareError(uint32_t seq_no, RecoveryAction action,
                                            const HttpResponse& response) {
  postWork([this, seq_no, action, response] { procPrepareError(seq_no, action, response); });
}

// The apps hear nothing yet: the item is tried again as the current one when its turn comes.
void PlaybackControllerImpl::onPrepareNextError(uint32_t seq_no, RecoveryAction action, const HttpResponse&) {
  postWork([this, seq_no, action] {
    if (isFresh(State::STARTED, seq_no) && action == RecoveryAction::TOKEN_EXPIRED) {
      queueNotifyTokenExpired(/*is_next_media=*/true);
    }
  });
}

void PlaybackControllerImpl::onPlaybackError(uint32_t seq_no, const IMediaPlayer::PlaybackError& error) {
  QUARN_LOG_INFO("status={}, http_error=[{},\"{}\"]", error.track_status, error.http_error_code,
                 error.http_error_text);
  const State state = status_.state();
  QUARN_ASSERT_AS(state != State::NO_ENGINE && state != State::IDLE,
                  "state_ != State::NO_ENGINE && state_ != State::IDLE");
  if (const uint32_t awaited = media_seq_no_; seq_no != awaited) {
    QUARN_LOG_WARN("old notify. wait={}, recv={}", awaited, seq_no);
    return;
  }
  if (isExpiredStreamUrl(error)) {
    postMessage(kMsgPlaybackReloadMedia, itemEvent(seq_no));
  } else {
    postMessage(kMsgPlaybackStop, itemEvent(seq_no));
    notifier_.appNotifyPlaybackError(error);
  }
}

void PlaybackControllerImpl::procPrepareError(uint32_t seq_no, RecoveryAction action,
                                              const HttpResponse& response) {
  if (!isFresh(State::PREPARING, seq_no)) return;
  switch (action) {
    case RecoveryAction::TOKEN_EXPIRED:
      // The queue first, so that it knows by the time an app answers the error with new server data.
      queueNotifyTokenExpired(/*is_next_media=*/false);
      notifier_.appNotifyContentServerError(response);
      procStop({});
      break;
    case RecoveryAction::SKIP_TO_NEXT:
      sendMessage(kServiceQueue, kMsgQueueNext, itemEvent(seq_no));
      break;
  }
}

void PlaybackControllerImpl::queueNotifyTokenExpired(bool is_next_media) {
  sendMessage(kServiceQueue, kMsgQueueNotifyTokenExpired, Json::Object{{kJsonIsNextMedia, is_next_media}});
}

bool PlaybackControllerImpl::isOvertaken(const Json& data) const {
  return data[kJsonMediaSeqNo].isNumber() && mediaSeqNoOf(data) != media_seq_no_;
}

}  // namespace quarn
