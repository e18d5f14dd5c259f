/*
 * Turns the state of a queue window into JSON messages and sends them through the owning service.
 * Packets for apps go to the client communication service, wrapped either for one socket or for a
 * broadcast, while the speaker gets a bare body with the two modes. Nothing is remembered between
 * calls: each message shows the window as it is at that moment, so callers must update the window
 * first.
 */
#include "zorev/queue/queue_notifier.h"

#include "zorev/common/protocol.h"
#include "zorev/queue/queue_protocol.h"

namespace quarn {
namespace {

// Shared by both queue notifications, so that apps find the same members in each.
Json queueInfoOf(const QueueWindow& window) {
  const QueueInfo& info = window.info();
  return Json::Object{
      {kJsonQueueId, info.queue_id},
      {kJsonRepeatMode, repeatModeText(info.repeat_mode)},
      {kJsonShuffled, info.shuffled},
      {kJsonMaxBeforeSize, info.max_before_size},
      {kJsonMaxAfterSize, info.max_after_size},
  };
}

}  // namespace

void QueueNotifier::appNotifyQueueChanged(const QueueWindow& window) {
  const Json::Object packet = {{kJsonCommand, kCmdNotifyQueueChanged}, {kJsonQueueInfo, queueInfoOf(window)}};
  service_.sendMessage(kServiceClientcomm, kMsgSendPacket, broadcastBody(packet));
}

// `reason` is sent to the apps word for word, so it is part of their protocol.
void QueueNotifier::appNotifyQueueItemsChanged(const QueueWindow& window, const char* reason,
                                               SocketId excepted) {
  const Json::Object packet = {
      {kJsonCommand, kCmdNotifyQueueItemsChanged},
      {kJsonReason, reason},
      {kJsonQueueInfo, queueInfoOf(window)},
  };
  service_.sendMessage(kServiceClientcomm, kMsgSendPacket, broadcastBody(packet, excepted));
}

void QueueNotifier::appRequestQueueItems(SocketId socket, const QueueWindow& window) {
  const Json::Object packet = {
      {kJsonCommand, kCmdRequestQueueItems},
      {kJsonQueueRequestId, static_cast<int32_t>(window.id())},
      {kJsonQueueId, window.info().queue_id},
      {kJsonItemId, window.currentItem().getItemId()},
      {kJsonBeforeSize, window.info().max_before_size},
      {kJsonAfterSize, window.info().max_after_size},
  };
  service_.sendMessage(kServiceClientcomm, kMsgSendPacket, packetBody(socket, packet));
}

void QueueNotifier::appNotifyQueueServerError(int status, const std::string& description,
                                              std::optional<SocketId> socket) {
  Json::Object packet = {{kJsonCommand, kCmdNotifyQueueServerError}, {kJsonErrorCode, kErrorNetwork}};
  // Status 0 gives a network error without details, and the description is dropped. Status 503,
  // say, gives a server error whose details hold 503 as sub-code along with the description.
  if (status != 0) {
    packet[kJsonErrorCode] = kErrorServer;
    packet[kJsonDetails] = Json::Object{{kJsonSubCode, status}, {kJsonDescription, description}};
  }
  service_.sendMessage(kServiceClientcomm, kMsgSendPacket,
                       socket ? packetBody(*socket, packet) : broadcastBody(packet));
}

void QueueNotifier::speakerNotifyQueueInfoChanged(const QueueWindow& window) {
  service_.sendMessage(kServiceSpeaker, kMsgSpeakerNotifyQueueInfoUpdate,
                       Json::Object{{kJsonRepeatMode, repeatModeText(window.info().repeat_mode)},
                                    {kJsonShuffled, window.info().shuffled}});
}

}  // namespace quarn
