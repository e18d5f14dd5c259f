// The commands that replace or reload the queue.

#include <algorithm>

#include "zorev/common/log.h"
#include "zorev/common/protocol.h"
#include "zorev/queue/queue_manager_impl.h"
#include "zorev/queue/queue_protocol.h"
#include "zorev/util/httpclient/http_client.h"

namespace quarn {
namespace {

// No window asks for more items on either side, whatever the app would like.
constexpr uint32_t kWindowSizeLimit = 20;

uint32_t parseWindowSize(const Json& size) {
  if (size.isNull()) return kWindowSizeLimit;
  return std::min(static_cast<uint32_t>(size.asInt()), kWindowSizeLimit);
}

QueueInfo parseQueueInfo(const Json& json) {
  return {
      .queue_id = json[kJsonQueueId].asString(),
      .repeat_mode = repeatModeFromText(json[kJsonRepeatMode].asString()),
      .shuffled = json[kJsonShuffled].asBool(),
      .max_before_size = parseWindowSize(json[kJsonMaxBeforeSize]),
      .max_after_size = parseWindowSize(json[kJsonMaxAfterSize]),
  };
}

ServerInfo parseQueueServerInfo(const Json& json) {
  ServerInfo server = parseServerInfo(json);
  QUARN_LOG_TRACE("server_url:{}", server.serverUrl);
  QUARN_LOG_TRACE("oauth_server_url_:{}", server.oauthServerUrl);
  return server;
}

}  // namespace

// Whether the queue is local or in the cloud depends on "queueServerInfo", not on the command's word.
void QueueManagerImpl::loadQueueWindow(const Json& data) {
  const Json& packet = data[kJsonPacket];
  const Json& queue_server = packet[kJsonQueueServerInfo];
  const Json& content_server = packet[kJsonContentServerInfo];
  const Json& media_info = packet[kJsonCurrentMediaInfo];
  const QueueInfo info = parseQueueInfo(packet[kJsonQueueInfo]);

  setState(State::LOADING);
  playback_.resetPlaybackMedia();
  dropQueue(kResultCancelled);

  // The first media starts while its window is still loading.
  if (!content_server.isNull()) playback_.playbackSetServerinfo(content_server);
  playback_.advanceMediaSeqNo();
  setPlaybackMedia(media_info, {.new_queue = true, .position_ms = packet[kJsonPosition].asInt()});
  if (packet[kJsonAutoplay].asBool()) playback_.playbackPlay();

  load_request_message_ = data;
  loading_ = std::make_shared<QueueWindow>(info, QueueItem(media_info, QueueItem::Form::kApp));
  loading_->setDelegate(shared_from_this());
  QUARN_LOG_INFO("[{}] <load> mode:{}/{}, req_num:{}/{}, qserver={}, cserver={}", info.queue_id,
                 static_cast<int>(info.repeat_mode), info.shuffled, info.max_before_size, info.max_after_size,
                 !queue_server.isNull(), !content_server.isNull());
  notifier_.appNotifyQueueChanged(*loading_);
  notifier_.speakerNotifyQueueInfoChanged(*loading_);

  if (!queue_server.isNull()) queue_loader_->setServerInfo(parseQueueServerInfo(queue_server));
  startLoad(Change::kNone);
}

void QueueManagerImpl::procSelectQueueItem(const Json& data) {
  if (refuseWithoutQueue(data)) {
    QUARN_LOG_WARN("Invalid state:IDLE");
    return;
  }
  const Json& media_info = data[kJsonPacket][kJsonMediaInfo];
  const QueueItem selected(media_info, QueueItem::Form::kApp);
  playback_.advanceMediaSeqNo();
  setPlaybackMedia(media_info, {.new_queue = true});

  queue_loader_->cancel();
  answerLoadRequest(kResultAbandoned);
  cancelPendingMessages();
  if (state_ == State::MOVING) abandonMove();

  if (active_) {
    const Step step = active_->select(selected.getItemId());
    if (step.item) {
      deleteQueueItem(active_.get(), selected.getItemId());
      appNotifyRequestResult(data, kResultSuccess);
      if (step.report == Report::OK_NEAR_EDGE) startMove();
      return;
    }
  }
  prepareReload(data, selected, kResultAbandoned);
  deleteQueueItem(loading_.get(), selected.getItemId());
  startLoad(Change::kNone);
  cancelPlaybackNextMedia();
}

void QueueManagerImpl::procRefreshQueue(const Json& data) {
  if (!refuseWithoutQueue(data)) {
    prepareReload(data, windowInUse()->currentItem(), kResultAbandoned);
    notifier_.appNotifyQueueItemsChanged(*loading_, "REFRESH_REQUESTED", socketIdOf(data));
    startLoad(Change::kNone);
  }
  cancelPlaybackNextMedia();
}

void QueueManagerImpl::procSetRepeatMode(const Json& data) {
  const RepeatMode mode = repeatModeFromText(data[kJsonPacket][kJsonRepeatMode].asString());
  if (beginModeChange(data, active_ && active_->info().repeat_mode == mode)) {
    loading_->setRepeatMode(mode);
    startLoad(Change::kRepeatMode);
  }
  cancelPlaybackNextMedia();
}

void QueueManagerImpl::procSetShuffle(const Json& data) {
  const bool shuffle = data[kJsonPacket][kJsonShuffle].asBool();
  if (beginModeChange(data, active_ && active_->info().shuffled == shuffle)) {
    loading_->setShuffled(shuffle);
    startLoad(Change::kShuffle);
  }
  cancelPlaybackNextMedia();
}

void QueueManagerImpl::procUpdateServerInfo(const Json& data) {
  if (refuseWithoutQueue(data)) return;
  const Json& queue_server = data[kJsonPacket][kJsonQueueServerInfo];
  const Json& content_server = data[kJsonPacket][kJsonContentServerInfo];

  if (!queue_server.isNull()) {
    queue_loader_->setServerInfo(parseQueueServerInfo(queue_server));
    if (reload_on_server_info_ && loading_) {
      const bool change_was_made = loading_->state() == QueueWindow::State::ITEMS_CHANGED;
      startLoad(change_was_made ? Change::kNone : load_change_);
    }
  }
  if (!content_server.isNull()) {
    playback_.playbackSetServerinfo(content_server);
    handOverExpiredMediaAgain();
  }
  appNotifyRequestResult(data, kResultSuccess);
}

void QueueManagerImpl::procPurgeQueue() {
  clearQueueWindow();
  HttpClient::globalCloseAllKeepalive();
}

void QueueManagerImpl::procRequestStatusNotification(const Json& data) {
  if (state_ == State::IDLE) {
    QUARN_LOG_WARN("State=IDLE. Not send NotifyQueueChanged.");
  } else {
    notifier_.appNotifyQueueChanged(*windowInUse());
  }
  // Passed on from here, so that the apps hear of the queue before they hear of its media.
  sendMessage(kServicePlayback, kMsgRequestStatusNotification, data);
}

bool QueueManagerImpl::refuseWithoutQueue(const Json& command) {
  if (state_ != State::IDLE) return false;
  appNotifyRequestResult(command, kResultIllegalState);
  return true;
}

// True if loading_ now waits for the new value; false if the command has been answered instead.
bool QueueManagerImpl::beginModeChange(const Json& command, bool same_value) {
  if (refuseWithoutQueue(command)) return false;
  if (same_value) {
    appNotifyRequestResult(command, kResultSuccess);
    return false;
  }
  // An earlier change that the server has taken has succeeded, although its window will never load.
  const bool earlier_change_made = loading_ && loading_->state() == QueueWindow::State::ITEMS_CHANGED;
  prepareReload(command, windowInUse()->currentItem(),
                earlier_change_made ? kResultSuccess : kResultAbandoned);
  info_before_change_ = loading_->info();
  return true;
}

}  // namespace quarn
