#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "zorev/common/server_info.h"
#include "zorev/queue/queue_server_api.h"
#include "zorev/queue/queue_window.h"
#include "zorev/util/asynchttpclient/async_http_client.h"

namespace quarn {

// Fills windows, one at a time, and carries changes back to where the queue lives: the cloud queue server
// once there is an access record, otherwise the app.
//
// Belongs to the queue service's thread. The HTTP worker never touches it: answers go to the delegate's
// `onReceived`, and the delegate brings them to the loader's on that thread.
class QueueWindowLoader {
 public:
  using ServerInfo = quarn::ServerInfo;
  using TaskId = AsyncHttpClient::TaskId;

  // What the owner should do about a failed load.
  enum class RecoveryAction {
    CLEAR_QUEUE,  // the server does not know the queue or the request
    RENEW_AUTH,   // wait for a new access record
    KEEP_QUEUE,   // the fault may pass; a later command can try again
  };

  // Every load ends in exactly one onLoaded or onLoadError, unless it is cancelled or replaced.
  // No callback may call the loader.
  class Delegate : public AsyncHttpClient::Delegate {
   public:
    enum class Reason { REPEAT_MODE_CHANGED, SHUFFLE_CHANGED, ITEM_DELETED };

    // Ask the app for the window's items, and pass its answer to respondQueueItems.
    virtual void onRequestQueueItems(const QueueWindow& window) = 0;
    virtual void onLoaded(const QueueWindow& window) = 0;
    // `window` is the one that the change was made for; 0 with ITEM_DELETED.
    virtual void onQueueItemsChanged(Reason reason, QueueWindow::Id window) = 0;
    virtual void onLoadError(RecoveryAction action, const HttpResponse& response, QueueWindow::Id window) = 0;
  };

  // The delegate is kept weakly.
  explicit QueueWindowLoader(const std::shared_ptr<Delegate>& delegate);
  // Withdraws the requests not yet sent and waits for the one that is running.
  ~QueueWindowLoader();

  bool isIdle() const { return state_ == State::IDLE; }
  const ServerInfo& serverInfo() const { return server_info_; }
  void setServerInfo(const ServerInfo& server_info);
  void enableServerVerification(bool enable) { http_client_.enableServerVerification(enable); }

  // Gives the load up. A change or a deletion that is under way still reaches the server.
  void cancel();
  // Cancels, and forgets the access record.
  void reset();

  // Each of these replaces the load before it.
  void load(const std::shared_ptr<QueueWindow>& window);
  void loadWithRepeatMode(const std::shared_ptr<QueueWindow>& window, RepeatMode mode);
  void loadWithShuffle(const std::shared_ptr<QueueWindow>& window, bool shuffle);

  void respondQueueItems(std::vector<QueueItem> items, bool has_begin, bool has_end);
  // Has the server delete the active items before `item_id`. Runs beside any load.
  void deleteItem(const std::string& queue_id, const std::string& item_id);
  void onReceived(TaskId task_id, const HttpResponse& response);

 private:
  enum class State { IDLE, LOADING, CHANGING_REPEAT_MODE, CHANGING_SHUFFLE };

  // A deletion that has not been answered.
  struct DeleteTrackInfo {
    std::string queue_id;
    std::string item_id;
    HttpRequest request;  // a retry must not go to whatever server has been named since
    int retry_count = 0;
  };

  void begin(State state, const std::shared_ptr<QueueWindow>& window, const HttpRequest& request);
  TaskId send(const HttpRequest& request);
  void backToIdle();
  void onChangeAccepted(Delegate::Reason reason);
  void onWindowAnswer(const HttpResponse& response);
  void store(WindowAnswer answer, const HttpResponse& response);
  void fail(RecoveryAction action, const HttpResponse& response);
  void activeTrackHandling(DeleteTrackInfo deletion, unsigned status);

  const std::weak_ptr<Delegate> delegate_;
  bool is_cloud_ = false;
  ServerInfo server_info_;

  State state_ = State::IDLE;
  std::shared_ptr<QueueWindow> loading_;  // null while idle
  TaskId task_id_ = 0;                    // the request that loading_ waits for
  std::map<TaskId, DeleteTrackInfo> delete_tasks_;

  AsyncHttpClient http_client_{1};
};

}  // namespace quarn
