// The messages that had to wait for a window.

#include "zorev/common/log.h"
#include "zorev/common/protocol.h"
#include "zorev/queue/queue_manager_impl.h"

namespace quarn {
namespace {

int resultCodeFor(QueueWindow::Report report) {
  using enum QueueWindow::Report;
  switch (report) {
    case OK:
    case OK_NEAR_EDGE:
      return kResultSuccess;
    case NEED_MOVE:
    case HEAD_OF_QUEUE:
    case TAIL_OF_QUEUE:
      return kResultInvalidValue;
    case NOT_LOADED:
      return kResultIllegalState;
    case NOT_IN_WINDOW:
      break;
  }
  QUARN_LOG_ERROR("Illegal report : {}", static_cast<int>(report));
  QUARN_ASSERT(0);
  return kResultUnhandledReport;
}

}  // namespace

// Of a run of steps, playback is given only the item where it ends.
void QueueManagerImpl::handlePendingMessages() {
  QUARN_LOG_DEBUG("pending message start:{}", pending_messages_.size());
  Replay replay;
  while (!pending_messages_.empty()) {
    const PendingMessage& message = pending_messages_.front();
    const Report report = replayMessage(message, replay);
    // From the centre of a fresh window, another load would only bring the same list again.
    if (report == Report::NEED_MOVE && !active_->isAtCentre()) break;
    if (message.isCommand()) appNotifyRequestResult(message.data, resultCodeFor(report));
    pending_messages_.pop_front();
  }

  if (!pending_messages_.empty()) {
    QUARN_LOG_DEBUG("target-item is out of current window.");
    startMove();
  } else if (replay.new_media) {
    setPlaybackMedia(makeMediaInfo(*replay.new_media), {.implicit = replay.implicit});
  } else if (replay.next_media) {
    playback_.setPlaybackNextMedia(*replay.next_media);
  }
  QUARN_LOG_DEBUG("pending message end:{}", pending_messages_.size());
}

QueueManagerImpl::Report QueueManagerImpl::replayMessage(const PendingMessage& message, Replay& replay) {
  if (!message.isCommand() && mediaSeqNoOf(message.data) != playback_.mediaSeqNo()) {
    QUARN_LOG_DEBUG("media_seq_no:{} seq_no:{}", playback_.mediaSeqNo(), mediaSeqNoOf(message.data));
    return Report::OK;
  }
  const Step step = stepActiveWindow(message.id);
  if (!step.item) return step.report;

  const bool ended = message.id == kMsgQueueNotifyMediaEnded;
  if (message.id == kMsgQueueRequestNextMedia) {
    replay.next_media = step.item;
  } else if (ended && message.data[kJsonHasNextMedia].asBool()) {
    replay.implicit = true;
  } else {
    playback_.advanceMediaSeqNo();
    replay = {.new_media = step.item, .implicit = ended};
  }
  return step.report;
}

// Playback's reports stay: the track that ended has ended, whatever becomes of the queue around it.
void QueueManagerImpl::cancelPendingCommands() {
  for (const PendingMessage& message : pending_messages_) {
    if (message.isCommand()) appNotifyRequestResult(message.data, kResultIllegalState);
  }
  std::erase_if(pending_messages_, [](const PendingMessage& message) { return message.isCommand(); });
}

void QueueManagerImpl::cancelPendingMessages() {
  cancelPendingCommands();
  // A report of playback is lost with them, which is worth a line.
  QUARN_ASSERT(pending_messages_.empty());
  pending_messages_.clear();
}

}  // namespace quarn
