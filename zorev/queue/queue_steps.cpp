// Steps through the active window, asked for by a user or by playback.

#include <utility>

#include "zorev/common/check_param.h"
#include "zorev/common/log.h"
#include "zorev/common/protocol.h"
#include "zorev/queue/queue_manager_impl.h"

namespace quarn {

// "previous" and "next". A step beyond either end of the queue does nothing and still succeeds.
void QueueManagerImpl::procStep(const PendingMessage& command) {
  if (refuseWithoutQueue(command.data)) return;
  if (state_ == State::LOADING) {
    playback_.playbackStop();
    pending_messages_.push_back(command);
    return;
  }

  const Step step = stepActiveWindow(command.id);
  if (step.item) {
    playback_.advanceMediaSeqNo();
    setPlaybackMedia(makeMediaInfo(*step.item), {.new_queue = state_ == State::LOADED});
  }
  if (step.report == Report::NEED_MOVE && state_ == State::MOVING) playback_.playbackStop();
  moveIfNeeded(step.report, command);
  if (step.report != Report::NEED_MOVE) appNotifyRequestResult(command.data, kResultSuccess);
}

void QueueManagerImpl::procNotifyMediaEnded(const Json& data) {
  const PendingMessage report = {kMsgQueueNotifyMediaEnded, data};
  if (!admitReport(report)) return;

  const Step step = stepActiveWindow(report.id);
  if (step.item && data[kJsonHasNextMedia].asBool()) {
    // Playback has gone on with this item by itself.
    deleteQueueItem(active_.get(), step.item->getItemId());
  } else if (step.item) {
    playback_.advanceMediaSeqNo();
    setPlaybackMedia(makeMediaInfo(*step.item), {.new_queue = state_ == State::LOADED, .implicit = true});
  }
  moveIfNeeded(step.report, report);
}

void QueueManagerImpl::procRequestNextMedia(const Json& data) {
  QUARN_ASSERT(CHK_PARAM(data, kJsonMediaSeqNo, number));
  const PendingMessage report = {kMsgQueueRequestNextMedia, data};
  if (!admitReport(report)) return;

  const Step step = stepActiveWindow(report.id);
  if (step.item) playback_.setPlaybackNextMedia(*step.item);
  moveIfNeeded(step.report, report);
}

// The app hears of the failure from playback, and is expected to send "updateServerInfo".
void QueueManagerImpl::procNotifyTokenExpired(const Json& data) {
  const bool is_next_media = data[kJsonIsNextMedia].asBool();
  QUARN_LOG_DEBUG("playback token expired. isNextMedia?:{}", is_next_media);
  token_expired_ = is_next_media ? ExpiredFor::kNextMedia : ExpiredFor::kCurrentMedia;
}

// True if the report can be acted on now. Otherwise it has been dropped or deferred.
bool QueueManagerImpl::admitReport(const PendingMessage& report) {
  const uint32_t received = mediaSeqNoOf(report.data);
  if (playback_.mediaSeqNo() < received) {
    QUARN_LOG_WARN("media_seq_no:{} received:{}", playback_.mediaSeqNo(), received);
    return false;
  }
  if (state_ == State::IDLE) QUARN_LOG_WARN("State=IDLE. NOTREACHED");
  if (state_ == State::LOADING) pending_messages_.push_back(report);
  return active_ != nullptr;
}

QueueManagerImpl::Step QueueManagerImpl::stepActiveWindow(MessageId id) {
  if (id == kMsgQueuePrevious) return active_->previous();
  if (id == kMsgQueueRequestNextMedia) return active_->getNext();
  return active_->next();
}

// Defers a message that leads out of the active window, and has the follow-up window loaded when it is due.
void QueueManagerImpl::moveIfNeeded(Report report, const PendingMessage& message) {
  if (report == Report::NEED_MOVE) pending_messages_.push_back(message);
  const bool due = report == Report::NEED_MOVE || report == Report::OK_NEAR_EDGE;
  if (due && state_ == State::LOADED) startMove();
}

void QueueManagerImpl::setPlaybackMedia(const Json& media_info, const PlaybackHandoff::Origin& origin) {
  deleteQueueItem(active_.get(), media_info[kJsonItemId].asString());
  playback_.playbackSetMedia(media_info, origin);
}

// A reload may put another item after the current one.
void QueueManagerImpl::cancelPlaybackNextMedia() {
  if (state_ == State::LOADING) {
    playback_.cancelPlaybackNextMedia();
  } else {
    QUARN_LOG_ERROR("Illegal state:{}", static_cast<int>(state_));
  }
}

// Under the unchanged sequence number: it is the same media.
void QueueManagerImpl::handOverExpiredMediaAgain() {
  const ExpiredFor expired = std::exchange(token_expired_, ExpiredFor::kNothing);
  if (expired == ExpiredFor::kCurrentMedia) {
    QUARN_LOG_DEBUG("updateServerInfo(token expired): playback set media.");
    setPlaybackMedia(makeMediaInfo(windowInUse()->currentItem()), {});
  } else if (expired == ExpiredFor::kNextMedia) {
    QUARN_LOG_DEBUG("updateServerInfo(token expired): playback set next media.");
    const auto next = active_ ? active_->getNext().item : std::nullopt;
    if (next) playback_.setPlaybackNextMedia(*next);
  }
}

// Has the active items before `item_id` deleted if some were passed. Without a window that waits for the next
// call.
void QueueManagerImpl::deleteQueueItem(const QueueWindow* window, const std::string& item_id) {
  if (!delete_requested_ || window == nullptr) return;
  queue_loader_->deleteItem(window->info().queue_id, item_id);
  delete_requested_ = false;
}

}  // namespace quarn
