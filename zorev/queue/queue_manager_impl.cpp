// The queue service's life cycle, its dispatch and its debug console.

#include "zorev/queue/queue_manager_impl.h"

#include "zorev/common/log.h"
#include "zorev/framework/weak_singleton.h"
#include "zorev/util/httpclient/http_client.h"

namespace quarn {
namespace {

// Indexed by the numeric value of State, so the order must match the enum: LOADED is 2 and picks
// the third name.
constexpr const char* kStateNames[] = {"IDLE", "LOADING", "LOADED", "MOVING"};
constexpr char kNoInstance[] = "Acquisition failed. Because there is no instance \n";

}  // namespace

// Lets callers get the service through the abstract class, without including the implementation's
// header.
std::shared_ptr<QueueManager> QueueManager::getInstance() { return QueueManagerImpl::getInstance(); }

std::shared_ptr<QueueManagerImpl> QueueManagerImpl::getInstance() {
  return weakSingleton<QueueManagerImpl>();
}

void QueueManagerImpl::start() {
  // The service thread would be left with a loader that has been replaced under it.
  if (getServiceState() == ServiceState::STARTED) return;
  QUARN_LOG_TRACE("## QueueManager Config ##");
  QUARN_LOG_DEBUG(" disable-web-security : {}", config_.disableWebSecurity);
  // The loader must exist before the service starts, because handleMessage drops whatever arrives
  // without one. shared_from_this() needs this object to be owned by a shared_ptr already.
  queue_loader_ = std::make_unique<QueueWindowLoader>(shared_from_this());
  queue_loader_->enableServerVerification(!config_.disableWebSecurity);
  Service::start();
}

// Undoes start() in reverse: the base service is finished first, and only then do the loader and
// the windows go. IDLE is set last to match the null windows.
void QueueManagerImpl::finish() {
  Service::finish();
  queue_loader_.reset();
  active_.reset();
  loading_.reset();
  setState(State::IDLE);
  HttpClient::globalCloseAllKeepalive();
}

// Commands from apps, reports from playback and the service's own posted messages all come through
// here, one at a time, which is why the handlers can share the windows and flags without locks.
void QueueManagerImpl::handleMessage(MessageId id, const Json& data) {
  if (!QUARN_ASSERT(queue_loader_)) return;
  switch (id) {
    case kMsgQueueLoadMedia:
      return;  // known to the apps, but neither carried out nor answered
    case kMsgQueueLoadLocalQueue:
    case kMsgQueueLoadCloudQueue:
      return loadQueueWindow(data);
    case kMsgQueueRespondQueueItems:
      return procRespondQueueItems(data);
    case kMsgQueuePrevious:
    case kMsgQueueNext:
      // Both directions share one handler; the id travels with the data because it alone tells
      // them apart, also when the step has to wait.
      return procStep({id, data});
    case kMsgQueueSelectQueueItem:
      return procSelectQueueItem(data);
    case kMsgQueueRefreshQueue:
      return procRefreshQueue(data);
    case kMsgQueueSetRepeatMode:
      return procSetRepeatMode(data);
    case kMsgQueueSetShuffle:
      return procSetShuffle(data);
    case kMsgQueueUpdateServerInfo:
      return procUpdateServerInfo(data);
    case kMsgQueuePurgeQueue:
      return procPurgeQueue();
    case kMsgRequestStatusNotification:
      return procRequestStatusNotification(data);
    case kMsgQueueNotifyMediaEnded:
      return procNotifyMediaEnded(data);
    case kMsgQueueRequestNextMedia:
      return procRequestNextMedia(data);
    case kMsgQueueNotifyTokenExpired:
      return procNotifyTokenExpired(data);
    case kMsgQueueNotifyLoaded:
      return procNotifyLoaded(data);
    case kMsgQueueNotifyLoadError:
      return procNotifyLoadError(data);
    case kMsgQueueNotifyQueueItemsChanged:
      return procNotifyQueueItemsChanged(data);
    default:
      // An unknown message is only logged, and its sender gets no answer.
      QUARN_LOG_ERROR("handleMessage command:{}", uint32_t{id});
  }
}

// Only logs and stores. The caller is responsible for making `active_` and `loading_` agree with
// the new state.
void QueueManagerImpl::setState(State state) {
  QUARN_LOG_INFO(" state {}->{}", static_cast<int>(state_), static_cast<int>(state));
  state_ = state;
}

// Socket and request id are read from the command itself, so keeping the whole command is enough
// to answer it much later, as is done with `load_request_message_`.
void QueueManagerImpl::appNotifyRequestResult(const Json& command, int result_code) {
  sendRequestResult(socketIdOf(command), requestIdOf(command), result_code);
}

// An empty target means "state", and an unknown one gives an empty string. "window" shows the
// active window only, so during LOADING it reports that there is no instance.
std::string QueueManagerImpl::dump(const std::string& target) const {
  if (target.empty() || target == "state") return dumpState();
  if (target == "window") return active_ ? active_->dump("items") : kNoInstance;
  if (target == "server") {
    return queue_loader_ ? QueueServerConsole::dump(queue_loader_->serverInfo()) : kNoInstance;
  }
  if (target == "config") return fmt::format("disableWebSecurity_: {:d}\n", config_.disableWebSecurity);
  return {};
}

std::string QueueManagerImpl::dumpState() const {
  const std::string heading = fmt::format("state             : {} \n", kStateNames[static_cast<int>(state_)]);
  // Both windows are null in IDLE, so this return has to precede the dereference below.
  if (state_ == State::IDLE) return heading + "No queue information for IDLE state. \n";
  // MOVING has two windows, and the one shown is the follow-up being loaded, not the one in use.
  return heading + (state_ == State::LOADED ? active_ : loading_)->dump("info");
}

std::string QueueManagerImpl::debug(const std::string& target, const std::vector<std::string>& params) {
  if (target == "servererr") return server_console_.debugServerErrror(params);
  if (target == "serverdelay") return QueueServerConsole::debugServerDelay(params);
  if (target != "queueapi") return "Invalid target";
  // The first two targets work without a queue. This one reads the queue id from the window in
  // use, which is null in IDLE.
  if (state_ == State::IDLE) return "Invalid State...Not load queue.";
  return QueueServerConsole::debugQueueApi(params, queue_loader_->serverInfo(),
                                           windowInUse()->info().queue_id);
}

}  // namespace quarn
