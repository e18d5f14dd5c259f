#pragma once

#include <deque>
#include <memory>
#include <optional>

#include "zorev/queue/playback_handoff.h"
#include "zorev/queue/queue_manager.h"
#include "zorev/queue/queue_notifier.h"
#include "zorev/queue/queue_server_console.h"
#include "zorev/queue/queue_window_loader.h"

namespace quarn {

// The queue service's state machine. Make it with std::make_shared.
//
// All of it, windows and loader included, belongs to the service thread; the HTTP worker only posts.
class QueueManagerImpl : public QueueManager,
                         public QueueWindow::Delegate,
                         public QueueWindowLoader::Delegate,
                         public std::enable_shared_from_this<QueueManagerImpl> {
 public:
  enum class State {
    IDLE,     // no queue, no window
    LOADING,  // loading_ only; the current media is already with playback, and load_request_message_ is open
    LOADED,   // active_ only
    MOVING,   // active_ is in use while loading_, its follow-up, loads
  };

  static std::shared_ptr<QueueManagerImpl> getInstance();

  using Service::start;
  void start() override;
  void finish() override;
  void handleMessage(MessageId id, const Json& data) override;
  std::string dump(const std::string& target) const override;
  std::string debug(const std::string& target, const std::vector<std::string>& params) override;
  const Config& getConfig() const override { return config_; }
  void setConfig(const Config& config) override { config_ = config; }

 private:
  using Report = QueueWindow::Report;
  using Step = QueueWindow::Step;

  // What a load changes on the server before it fetches the window.
  enum class Change { kNone, kRepeatMode, kShuffle };
  // Which media playback could not fetch for want of a valid token.
  enum class ExpiredFor { kNothing, kCurrentMedia, kNextMedia };

  // A step, or a report of playback, that has to wait for a window.
  struct PendingMessage {
    MessageId id;
    Json data;

    bool isCommand() const { return id == kMsgQueuePrevious || id == kMsgQueueNext; }
  };

  // What a run of deferred messages leaves to be handed to playback.
  struct Replay {
    std::optional<QueueItem> new_media;
    std::optional<QueueItem> next_media;
    bool implicit = false;
  };

  // queue_manager_impl.cpp
  void setState(State state);
  // The active window, or else the loading one. Null in IDLE.
  QueueWindow* windowInUse() const { return active_ ? active_.get() : loading_.get(); }
  void appNotifyRequestResult(const Json& command, int result_code);
  std::string dumpState() const;

  // queue_commands.cpp
  void loadQueueWindow(const Json& data);
  void procSelectQueueItem(const Json& data);
  void procRefreshQueue(const Json& data);
  void procSetRepeatMode(const Json& data);
  void procSetShuffle(const Json& data);
  void procUpdateServerInfo(const Json& data);
  void procPurgeQueue();
  void procRequestStatusNotification(const Json& data);
  bool refuseWithoutQueue(const Json& command);
  bool beginModeChange(const Json& command, bool same_value);

  // queue_steps.cpp
  void procStep(const PendingMessage& command);
  void procNotifyMediaEnded(const Json& data);
  void procRequestNextMedia(const Json& data);
  void procNotifyTokenExpired(const Json& data);
  bool admitReport(const PendingMessage& report);
  Step stepActiveWindow(MessageId id);
  void moveIfNeeded(Report report, const PendingMessage& message);
  void setPlaybackMedia(const Json& media_info, const PlaybackHandoff::Origin& origin);
  void cancelPlaybackNextMedia();
  void handOverExpiredMediaAgain();
  void deleteQueueItem(const QueueWindow* window, const std::string& item_id);
  void onError() override {}
  void onRequestItemDelete() override { delete_requested_ = true; }

  // queue_replay.cpp
  void handlePendingMessages();
  Report replayMessage(const PendingMessage& message, Replay& replay);
  void cancelPendingCommands();
  void cancelPendingMessages();

  // queue_loading.cpp
  void startLoad(Change change);
  void startMove();
  void abandonMove();
  void prepareReload(const Json& command, const QueueItem& centre, int superseded_result);
  void answerLoadRequest(int result_code);
  void dropQueue(int load_result);
  void clearQueueWindow();
  bool isLoading(const Json& window_id) const;
  void procRespondQueueItems(const Json& data);
  void procNotifyLoaded(const Json& data);
  void procNotifyLoadError(const Json& data);
  void procNotifyQueueItemsChanged(const Json& data);
  void onReceived(AsyncHttpClient::TaskId task_id, HttpResponse response) override;
  void onRequestQueueItems(const QueueWindow& window) override;
  void onLoaded(const QueueWindow& window) override;
  void onQueueItemsChanged(Reason reason, QueueWindow::Id window) override;
  void onLoadError(QueueWindowLoader::RecoveryAction action, const HttpResponse& response,
                   QueueWindow::Id window) override;

  Config config_;
  QueueNotifier notifier_{*this};
  PlaybackHandoff playback_{*this};
  QueueServerConsole server_console_;
  std::unique_ptr<QueueWindowLoader> queue_loader_;  // from start to finish

  State state_ = State::IDLE;
  std::shared_ptr<QueueWindow> active_;
  std::shared_ptr<QueueWindow> loading_;
  Json load_request_message_;  // the command to be answered when loading_ has loaded; null if none
  Change load_change_ = Change::kNone;
  QueueInfo info_before_change_;  // the modes that still hold if the server refuses load_change_
  std::deque<PendingMessage> pending_messages_;

  bool reload_on_server_info_ = false;  // loading_ was refused for want of authorisation
  bool change_refused_ = false;         // loading_ has a mode that the server has not taken
  bool delete_requested_ = false;       // active items were passed, and the server has not been told
  ExpiredFor token_expired_ = ExpiredFor::kNothing;
};

}  // namespace quarn
