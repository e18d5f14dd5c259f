// Starting and abandoning loads, and what comes back from the loader.

#include <utility>

#include "zorev/common/log.h"
#include "zorev/common/protocol.h"
#include "zorev/queue/queue_manager_impl.h"
#include "zorev/queue/queue_protocol.h"

namespace quarn {
namespace {

using RecoveryAction = QueueWindowLoader::RecoveryAction;

// Members of the messages that the service posts to itself.
constexpr char kJsonWindowId[] = "windowId";
constexpr char kJsonRecoveryAction[] = "recovery_action";
constexpr char kJsonStatusCode[] = "status_code";
constexpr char kJsonResponseMessage[] = "response_message";

}  // namespace

// Needs `loading_` set. The change is noted before the loader is called because
// procNotifyLoadError reads it to tell a refused mode change from a failed plain load. Both flags
// describe the previous load, so they are cleared here; whoever needs `change_refused_`, as
// prepareReload does, must read it first.
void QueueManagerImpl::startLoad(Change change) {
  load_change_ = change;
  change_refused_ = false;
  reload_on_server_info_ = false;
  switch (change) {
    case Change::kNone:
      return queue_loader_->load(loading_);
    case Change::kRepeatMode:
      // The new mode is taken from the window itself, so the caller must have set it there before
      // the load starts.
      return queue_loader_->loadWithRepeatMode(loading_, loading_->info().repeat_mode);
    case Change::kShuffle:
      return queue_loader_->loadWithShuffle(loading_, loading_->info().shuffled);
  }
}

// Needs an active window, which stays in use while its follow-up loads. A `loading_` that is
// already there is simply replaced, and messages about it then fail the id check in isLoading.
void QueueManagerImpl::startMove() {
  setState(State::MOVING);
  loading_ = active_->getNewWindow();
  startLoad(Change::kNone);
}

// Falls back on the active window. Steps still waiting are not dealt with here, so
// procNotifyLoadError cancels them first.
void QueueManagerImpl::abandonMove() {
  loading_.reset();
  setState(State::LOADED);
}

// Replaces whatever windows there are by an unloaded one around `centre`, on behalf of `command`. The command
// whose load this supersedes is answered `superseded_result`.
void QueueManagerImpl::prepareReload(const Json& command, const QueueItem& centre, int superseded_result) {
  // The old load is stopped and its command answered before `load_request_message_` is overwritten
  // below, or that app would never get its answer. This only prepares: the load itself still has
  // to be started.
  queue_loader_->cancel();
  answerLoadRequest(superseded_result);
  cancelPendingCommands();

  setState(State::LOADING);
  load_request_message_ = command;
  // Derived from the window in use, which must exist, so this has to come before `active_` is
  // dropped.
  loading_ = windowInUse()->getNewWindow(centre);
  active_.reset();
  // The new window descends from one whose mode the server refused. Without this, a refused
  // shuffle would be carried along as if it held.
  if (change_refused_) {
    loading_->setRepeatMode(info_before_change_.repeat_mode);
    loading_->setShuffled(info_before_change_.shuffled);
  }
}

// Emptying the member while answering makes a second call do nothing, so overlapping paths such as
// a reload followed by a drop cannot answer one command twice.
void QueueManagerImpl::answerLoadRequest(int result_code) {
  if (load_request_message_.isNull()) return;
  appNotifyRequestResult(std::exchange(load_request_message_, {}), result_code);
}

// Leaves `state_` and playback alone; the caller has to set a state that fits having no windows,
// as clearQueueWindow does with IDLE. Waiting steps are answered kResultIllegalState, while the
// open load gets `load_result`.
void QueueManagerImpl::dropQueue(int load_result) {
  queue_loader_->reset();
  answerLoadRequest(load_result);
  cancelPendingMessages();
  active_.reset();
  loading_.reset();
  reload_on_server_info_ = false;
  delete_requested_ = false;
  token_expired_ = ExpiredFor::kNothing;
}

void QueueManagerImpl::clearQueueWindow() {
  playback_.playbackReset();
  dropQueue(kResultAbandoned);
  setState(State::IDLE);
}

// Other commands are handled between a load's end and its message, so that may be about an earlier window.
bool QueueManagerImpl::isLoading(const Json& window_id) const {
  return loading_ && loading_->id() == static_cast<QueueWindow::Id>(window_id.asInt());
}

// Takes an app's answer to onRequestQueueItems. The request id in it is the id of the window that
// asked, so items meant for a replaced window are turned away as cancelled, and so is an answer
// that comes when the loader is idle.
void QueueManagerImpl::procRespondQueueItems(const Json& data) {
  if (!loading_) {
    QUARN_LOG_ERROR("Illegal state:{}", static_cast<int>(state_));
    appNotifyRequestResult(data, kResultIllegalState);
    return;
  }
  const Json& packet = data[kJsonPacket];
  if (!isLoading(packet[kJsonQueueRequestId]) || queue_loader_->isIdle()) {
    QUARN_LOG_INFO("queue_request_id:{} loading.id:{}", packet[kJsonQueueRequestId].asInt(), loading_->id());
    appNotifyRequestResult(data, kResultCancelled);
    return;
  }
  queue_loader_->respondQueueItems(parseQueueItems(packet[kJsonMediaInfos], QueueItem::Form::kApp),
                                   packet[kJsonHasBegin].asBool(), packet[kJsonHasEnd].asBool());
  // Success means only that the loader has been given the items. The load command gets its own
  // answer in procNotifyLoaded.
  appNotifyRequestResult(data, kResultSuccess);
}

void QueueManagerImpl::procNotifyLoaded(const Json& data) {
  if (!data[kJsonQueueId].isString()) {
    QUARN_LOG_WARN("Invalid message.");
    return;
  }
  // A busy loader means that another load was started after this message was posted, and that one
  // will report for itself.
  if (!queue_loader_->isIdle()) {
    QUARN_LOG_WARN("Ignore notifying onLoaded because QueueWindowLoader is still processing.");
    return;
  }
  if (!isLoading(data[kJsonWindowId])) {
    QUARN_LOG_WARN("Illegal state:{}", static_cast<int>(state_));
    return;
  }
  // Steps may have moved the active window on while its follow-up loaded. If the new window cannot
  // follow to that position, it is discarded and another move starts from where the active one
  // stands now.
  if (state_ == State::MOVING && !loading_->catchUpWith(*active_)) {
    startMove();
    return;
  }
  // The move leaves `loading_` null, which LOADED requires.
  active_ = std::move(loading_);
  answerLoadRequest(kResultSuccess);
  // Must come before the pending messages are handled: they may start a move, and setting LOADED
  // afterwards would overwrite MOVING.
  setState(State::LOADED);
  handlePendingMessages();
}

void QueueManagerImpl::procNotifyLoadError(const Json& data) {
  if (!isLoading(data[kJsonWindowId])) return;

  const int status = data[kJsonStatusCode].asInt();
  const bool from_server = status != 0;
  // Worked out before the switch, since clearing the queue destroys `loading_`. With status 500
  // during a shuffle change it is true unless the window has reached ITEMS_CHANGED; with status 0
  // the server gave no verdict, so it is false.
  change_refused_ =
      from_server && load_change_ != Change::kNone && loading_->state() != QueueWindow::State::ITEMS_CHANGED;

  std::optional<SocketId> only_socket;
  switch (static_cast<RecoveryAction>(data[kJsonRecoveryAction].asInt())) {
    case RecoveryAction::CLEAR_QUEUE:
      clearQueueWindow();
      break;
    case RecoveryAction::RENEW_AUTH:
      // Window, state and open request are all kept, so that the load can be taken up again with
      // new server information.
      reload_on_server_info_ = true;
      // One app is enough to renew the token: the one that started the load, or else any.
      only_socket = socketIdOf(load_request_message_);
      break;
    case RecoveryAction::KEEP_QUEUE:
      // In LOADING there is no window to fall back on, and the request stays open for a later command.
      if (state_ == State::MOVING) {
        // The waiting steps needed the window that failed to load, so they are answered now
        // instead of being left in the queue.
        cancelPendingMessages();
        abandonMove();
      }
      break;
  }
  notifier_.appNotifyQueueServerError(status, data[kJsonResponseMessage].asString(), only_socket);
}

// Mode changes concern the window being loaded and are dropped if it has been replaced. A deletion
// concerns the queue as a whole, so it is reported for whichever window is in use, without an id
// check.
void QueueManagerImpl::procNotifyQueueItemsChanged(const Json& data) {
  const auto reason = static_cast<Reason>(data[kJsonReason].asInt());
  switch (reason) {
    case Reason::REPEAT_MODE_CHANGED:
    case Reason::SHUFFLE_CHANGED:
      if (!isLoading(data[kJsonWindowId])) return;
      notifier_.appNotifyQueueItemsChanged(
          *loading_, reason == Reason::SHUFFLE_CHANGED ? "SHUFFLE_CHANGED" : "REPEAT_MODE_CHANGED");
      notifier_.speakerNotifyQueueInfoChanged(*loading_);
      return;
    case Reason::ITEM_DELETED:
      if (state_ != State::IDLE) notifier_.appNotifyQueueItemsChanged(*windowInUse(), "ITEM_DELETED");
      return;
  }
  QUARN_LOG_ERROR("Illegal Reason:{}", static_cast<int>(reason));
  QUARN_ASSERT(0);
}

// The only function of the service that runs on the HTTP worker.
void QueueManagerImpl::onReceived(AsyncHttpClient::TaskId task_id, HttpResponse response) {
  // The loader belongs to the service thread, so the response is moved into a task for that thread
  // and not handled here.
  postWork([this, task_id, response = std::move(response)] { queue_loader_->onReceived(task_id, response); });
}

void QueueManagerImpl::onRequestQueueItems(const QueueWindow& window) {
  notifier_.appRequestQueueItems(socketIdOf(load_request_message_), window);
}

// Posted, not handled on the spot: procNotifyLoaded may start another load, which would then
// re-enter the loader from inside its own callback. The window id lets the handler recognise a
// message that has gone stale.
void QueueManagerImpl::onLoaded(const QueueWindow& window) {
  postMessage(kMsgQueueNotifyLoaded, Json::Object{{kJsonQueueId, window.info().queue_id},
                                                  {kJsonWindowId, static_cast<int32_t>(window.id())}});
}

void QueueManagerImpl::onQueueItemsChanged(Reason reason, QueueWindow::Id window) {
  postMessage(kMsgQueueNotifyQueueItemsChanged, Json::Object{{kJsonReason, static_cast<int>(reason)},
                                                             {kJsonWindowId, static_cast<int32_t>(window)}});
}

// The response is flattened into the message because it is handled later. A status of 0 is read
// there as no answer from a server.
void QueueManagerImpl::onLoadError(RecoveryAction action, const HttpResponse& response,
                                   QueueWindow::Id window) {
  const Json::Object data = {
      {kJsonRecoveryAction, static_cast<int>(action)},
      {kJsonStatusCode, response.status_code},
      {kJsonResponseMessage, response.bodyText()},
      {kJsonWindowId, static_cast<int32_t>(window)},
  };
  postMessage(kMsgQueueNotifyLoadError, data);
}

}  // namespace quarn
