#include "zorev/queue/queue_window_loader.h"

#include <utility>

#include "zorev/common/log.h"

namespace quarn {
namespace {

using RecoveryAction = QueueWindowLoader::RecoveryAction;

constexpr int kMaxDeleteRetries = 3;

bool isAccepted(unsigned status) { return status == http_status::kOk || status == http_status::kNoContent; }

RecoveryAction recoveryActionFor(unsigned status) {
  switch (status) {
    case http_status::kBadRequest:
    case http_status::kNotFound:
    case http_status::kInternalServerError:
      return RecoveryAction::CLEAR_QUEUE;
    case http_status::kUnauthorized:
      return RecoveryAction::RENEW_AUTH;
    default:
      return RecoveryAction::KEEP_QUEUE;
  }
}

}  // namespace

QueueWindowLoader::QueueWindowLoader(const std::shared_ptr<Delegate>& delegate) : delegate_(delegate) {
  QUARN_ASSERT(delegate_.lock() != nullptr);
  http_client_.start();
}

// A silent queue server would otherwise hold the service's end for as long as it keeps quiet.
QueueWindowLoader::~QueueWindowLoader() { http_client_.stopNow(); }

void QueueWindowLoader::setServerInfo(const ServerInfo& server_info) {
  server_info_ = server_info;
  is_cloud_ = true;
}

void QueueWindowLoader::cancel() {
  if (task_id_ != 0 && state_ == State::LOADING) http_client_.cancel(task_id_);
  backToIdle();
}

void QueueWindowLoader::reset() {
  cancel();
  server_info_ = {};
  is_cloud_ = false;
}

void QueueWindowLoader::load(const std::shared_ptr<QueueWindow>& window) {
  begin(State::LOADING, window, buildWindowRequest(server_info_, *window));
}

void QueueWindowLoader::loadWithRepeatMode(const std::shared_ptr<QueueWindow>& window, RepeatMode mode) {
  begin(State::CHANGING_REPEAT_MODE, window, buildRepeatModeRequest(server_info_, *window, mode));
}

void QueueWindowLoader::loadWithShuffle(const std::shared_ptr<QueueWindow>& window, bool shuffle) {
  begin(State::CHANGING_SHUFFLE, window, buildShuffleRequest(server_info_, *window, shuffle));
}

void QueueWindowLoader::respondQueueItems(std::vector<QueueItem> items, bool has_begin, bool has_end) {
  QUARN_ASSERT(!is_cloud_);
  QUARN_ASSERT(state_ == State::LOADING);
  if (loading_) store({std::move(items), has_begin, has_end}, HttpResponse{});
}

void QueueWindowLoader::deleteItem(const std::string& queue_id, const std::string& item_id) {
  if (!is_cloud_) return;
  const HttpRequest request = buildDeleteRequest(server_info_, queue_id, item_id);
  delete_tasks_.emplace(send(request), DeleteTrackInfo{queue_id, item_id, request});
}

void QueueWindowLoader::onReceived(TaskId task_id, const HttpResponse& response) {
  if (auto deletion = delete_tasks_.extract(task_id)) {
    activeTrackHandling(std::move(deletion.mapped()), response.status_code);
    return;
  }
  if (task_id != task_id_) {
    QUARN_LOG_WARN("task_id is old. now request[{}], response[{}]", task_id_, task_id);
    return;
  }
  QUARN_LOG_DEBUG("recv data={}", response.bodyView());
  if (!isAccepted(response.status_code)) {
    QUARN_LOG_ERROR("status code:{}", response.status_code);
    fail(recoveryActionFor(response.status_code), response);
    return;
  }

  switch (state_) {
    case State::CHANGING_REPEAT_MODE:
      return onChangeAccepted(Delegate::Reason::REPEAT_MODE_CHANGED);
    case State::CHANGING_SHUFFLE:
      return onChangeAccepted(Delegate::Reason::SHUFFLE_CHANGED);
    case State::LOADING:
      return onWindowAnswer(response);
    case State::IDLE:
      QUARN_LOG_ERROR("Illegal state : {}", static_cast<int>(state_));
  }
}

void QueueWindowLoader::begin(State state, const std::shared_ptr<QueueWindow>& window,
                              const HttpRequest& request) {
  cancel();
  loading_ = window;
  if (is_cloud_) {
    state_ = state;
    task_id_ = send(request);
    return;
  }
  // An app applies repeat and shuffle to its own queue, so all that is left to do is to load.
  state_ = State::LOADING;
  if (const auto delegate = delegate_.lock()) delegate->onRequestQueueItems(*window);
}

QueueWindowLoader::TaskId QueueWindowLoader::send(const HttpRequest& request) {
  const TaskId task_id = http_client_.request(request, delegate_.lock());
  QUARN_ASSERT(task_id);
  return task_id;
}

void QueueWindowLoader::backToIdle() {
  state_ = State::IDLE;
  task_id_ = 0;
  loading_.reset();
}

void QueueWindowLoader::onChangeAccepted(Delegate::Reason reason) {
  loading_->markItemsChanged();
  if (const auto delegate = delegate_.lock()) delegate->onQueueItemsChanged(reason, loading_->id());
  state_ = State::LOADING;
  task_id_ = send(buildWindowRequest(server_info_, *loading_));
}

void QueueWindowLoader::onWindowAnswer(const HttpResponse& response) {
  if (auto answer = parseWindowAnswer(response.bodyView())) {
    store(std::move(*answer), response);
  } else {
    QUARN_LOG_ERROR("failed to parse response data.");
    fail(RecoveryAction::KEEP_QUEUE, response);
  }
}

void QueueWindowLoader::store(WindowAnswer answer, const HttpResponse& response) {
  if (!loading_->storeQueueItems(std::move(answer.items), answer.includes_head, answer.includes_tail)) {
    fail(RecoveryAction::KEEP_QUEUE, response);
    return;
  }
  if (const auto delegate = delegate_.lock()) delegate->onLoaded(*loading_);
  backToIdle();
}

void QueueWindowLoader::fail(RecoveryAction action, const HttpResponse& response) {
  if (const auto delegate = delegate_.lock()) delegate->onLoadError(action, response, loading_->id());
  backToIdle();
}

void QueueWindowLoader::activeTrackHandling(DeleteTrackInfo deletion, unsigned status) {
  if (isAccepted(status)) {
    QUARN_LOG_DEBUG("delete Item success.");
    const auto delegate = delegate_.lock();
    if (delegate && delete_tasks_.empty()) delegate->onQueueItemsChanged(Delegate::Reason::ITEM_DELETED, 0);
    return;
  }
  QUARN_LOG_ERROR("delete Item error, status code:{}", status);
  if (deletion.retry_count == kMaxDeleteRetries) return;
  ++deletion.retry_count;
  QUARN_LOG_WARN("Active Track delete Error. queueId:{} itemId:{} retry:{}", deletion.queue_id,
                 deletion.item_id, deletion.retry_count);
  const TaskId new_task_id = send(deletion.request);
  delete_tasks_.emplace(new_task_id, std::move(deletion));
}

}  // namespace quarn
