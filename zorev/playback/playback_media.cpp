// The way of an item: set, prepared, followed by the next, ended.

#include <algorithm>
#include <utility>

#include "zorev/common/check_param.h"
#include "zorev/common/log.h"
#include "zorev/common/mask.h"
#include "zorev/common/protocol.h"
#include "zorev/playback/playback_controller_impl.h"

namespace quarn {
namespace {

PlaybackEngineGeneric::Media mediaOf(const Json& media_info) {
  const Json& properties = media_info[kJsonProperties];
  return {.id = media_info[kJsonMediaId].asString(),
          .type = static_cast<uint32_t>(media_info[kJsonMediaType].asInt()),
          .properties = properties.isNull() ? "" : properties.dump()};
}

// Sets a text member. True if that changed `media_info`.
bool updateMedia(Json& media_info, const std::string& key, const std::string& value) {
  if (value.empty()) return false;
  if (media_info.isNull()) {
    QUARN_LOG_WARN("Empty media_info.");
    return false;
  }
  QUARN_LOG_TRACE("Add json obj: src=\"{}\"[{}], dst={}", key, value, maskedDump(media_info));
  Json::Object members = media_info.asObject();
  members[key] = value;
  media_info = std::move(members);
  return true;
}

}  // namespace

void PlaybackControllerImpl::procSetMedia(const Json& data) {
  const State state = status_.state();
  if (!QUARN_ASSERT_AS(active_engine_, "state_ != State::NO_ENGINE")) return;
  const Json& media_info = data[kJsonMediaInfo];
  QUARN_ASSERT(CHK_PARAM(data, kJsonMediaSeqNo, number));
  QUARN_ASSERT(CHK_PARAM(data, kJsonMediaInfo, object));
  QUARN_ASSERT(CHK_PARAM(media_info, kJsonMetadata, object));

  // Even if the item is refused below: the one before it is over in any case.
  media_seq_no_ = mediaSeqNoOf(data);
  if (state == State::PREPARING || state == State::STARTED) active_engine_->stop();
  if (!checkPlayable(media_info)) return;

  current_media_info_ = media_info;
  next_media_info_ = {};
  pending_seek_request_ = static_cast<uint64_t>(std::max(data[kJsonPosition].asInt(), 0));
  notifier_.appNotifyMediaChanged(media_info);
  status_.updateState(State::PREPARING);
  status_.setProgress(pending_seek_request_,
                      static_cast<uint64_t>(media_info[kJsonMetadata][kJsonDuration].asInt()));
  if (status_.playState() == PlayState::NONE) status_.updatePlayState(PlayState::PAUSE);
  status_.notify();

  if (has_server_info_) {
    active_engine_->prepare(media_seq_no_, server_info_, mediaOf(media_info), data[kJsonImplicit].asBool());
  } else {
    active_engine_->prepare(media_seq_no_, media_info[kJsonSrcUrl].asString());
  }
}

void PlaybackControllerImpl::procNotifyPrepared(const Json& data) {
  QUARN_ASSERT(CHK_PARAM(data, kJsonMediaSeqNo, number));
  if (!isFresh(State::PREPARING, mediaSeqNoOf(data))) return;
  if (updateMedia(current_media_info_, kJsonCustomData, data[kJsonCustomData].asString())) {
    notifier_.appNotifyMediaChanged(current_media_info_);
  }

  const PlayState playstate = status_.playState();
  QUARN_LOG_DEBUG("playstate_={}, pending_seek_request_{}", static_cast<int>(playstate),
                  pending_seek_request_);
  if (pending_seek_request_ != 0) active_engine_->seekTo(std::exchange(pending_seek_request_, 0));
  if (playstate == PlayState::PLAY) active_engine_->play(/*from_prepared=*/true);
  if (playstate == PlayState::PAUSE) active_engine_->pause();
  // The player's own reports tell the apps.
  status_.updateState(State::STARTED);
}

void PlaybackControllerImpl::procSetNextMedia(const Json& data) {
  QUARN_ASSERT(CHK_PARAM(data, kJsonMediaSeqNo, number));
  QUARN_ASSERT(CHK_PARAM(data, kJsonMediaInfo, object));
  const Json& media_info = data[kJsonMediaInfo];
  if (!isFresh(State::STARTED, mediaSeqNoOf(data)) || !checkPlayable(media_info)) return;

  next_media_info_ = media_info;
  if (has_server_info_) {
    active_engine_->prepareNext(media_seq_no_, server_info_, mediaOf(media_info));
  } else {
    active_engine_->prepareNext(media_seq_no_, media_info[kJsonSrcUrl].asString());
  }
}

void PlaybackControllerImpl::procNotifyPreparedNext(const Json& data) {
  QUARN_ASSERT(CHK_PARAM(data, kJsonMediaSeqNo, number));
  if (!isFresh(State::STARTED, mediaSeqNoOf(data))) return;
  updateMedia(next_media_info_, kJsonCustomData, data[kJsonCustomData].asString());
}

void PlaybackControllerImpl::procCancelNextMedia() {
  next_media_info_ = {};
  if (active_engine_) active_engine_->cancelNext(media_seq_no_);
}

void PlaybackControllerImpl::procNotifyMpRequestNextMedia(const Json& data) {
  QUARN_ASSERT(CHK_PARAM(data, kJsonMediaSeqNo, number));
  if (isFresh(State::STARTED, mediaSeqNoOf(data)))
    sendMessage(kServiceQueue, kMsgQueueRequestNextMedia, data);
}

void PlaybackControllerImpl::procNotifyMpCompleted(const Json& data) {
  QUARN_ASSERT(CHK_PARAM(data, kJsonMediaSeqNo, number));
  QUARN_ASSERT(CHK_PARAM(data, kJsonHasNextMedia, bool));
  if (!isFresh(State::STARTED, mediaSeqNoOf(data))) return;

  // The player may have gone on with a next item that was cancelled in the meantime.
  const bool has_next = data[kJsonHasNextMedia].asBool() && !next_media_info_.isNull();
  sendMessage(kServiceQueue, kMsgQueueNotifyMediaEnded,
              Json::Object{{kJsonMediaSeqNo, data[kJsonMediaSeqNo]}, {kJsonHasNextMedia, has_next}});
  if (has_next) {
    current_media_info_ = std::exchange(next_media_info_, {});
    notifier_.appNotifyMediaChanged(current_media_info_);
  } else {
    media_seq_no_ = 0;
    status_.updateState(State::COMPLETED);
    status_.notify();
  }
}

// Prepares the current item again, with a fresh stream URL, from where it stood.
void PlaybackControllerImpl::procReloadMedia(const Json& data) {
  if (isOvertaken(data)) return;
  procSetMedia(Json::Object{
      {kJsonNewQueue, false},
      {kJsonMediaSeqNo, static_cast<int32_t>(media_seq_no_)},
      {kJsonMediaInfo, current_media_info_},
      {kJsonPosition, static_cast<int32_t>(status_.progressMs())},
  });
}

bool PlaybackControllerImpl::isFresh(State required, uint32_t seq_no) const {
  const State state = status_.state();
  if (state == required && seq_no == media_seq_no_) return true;
  QUARN_LOG_WARN("This message is old. state_={}, wait={}, recv={}", static_cast<int>(state),
                 media_seq_no_.load(), seq_no);
  return false;
}

// Tells the apps if it is not.
bool PlaybackControllerImpl::checkPlayable(const Json& media_info) {
  if (media_info[has_server_info_ ? kJsonMediaId : kJsonSrcUrl].isString()) return true;
  notifier_.appNotifyPlaybackError({.track_status = PlaybackEngineGeneric::kTrackStatusUnplayable});
  return false;
}

void PlaybackControllerImpl::forgetMedia() {
  current_media_info_ = {};
  next_media_info_ = {};
  pending_seek_request_ = 0;
}

}  // namespace quarn
