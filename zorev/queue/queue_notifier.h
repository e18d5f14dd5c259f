#pragma once

#include "zorev/common/packet.h"
#include "zorev/framework/message_core.h"
#include "zorev/queue/queue_window.h"

namespace quarn {

// Everything that the queue service tells the apps and the speaker controller, apart from answers to
// their commands.
class QueueNotifier {
 public:
  explicit QueueNotifier(MessageCore& service) : service_(service) {}

  void appNotifyQueueChanged(const QueueWindow& window);
  void appNotifyQueueItemsChanged(const QueueWindow& window, const char* reason, SocketId excepted = 0);
  // Asks the app that owns a local queue for the window's items. Socket 0 means any one app.
  void appRequestQueueItems(SocketId socket, const QueueWindow& window);
  // To every app, or only to `socket`. Status 0 says that no server was involved.
  void appNotifyQueueServerError(int status, const std::string& description, std::optional<SocketId> socket);
  void speakerNotifyQueueInfoChanged(const QueueWindow& window);

 private:
  MessageCore& service_;
};

}  // namespace quarn
