#include "zorev/clientcomm/client_communicator_impl.h"

#include "zorev/common/log.h"
#include "zorev/common/protocol.h"
#include "zorev/framework/message_translator.h"

namespace quarn {
namespace {

constexpr MessageTranslator::CommandItem kAppCommands[] = {
    {kCmdPlay, kServicePlayback, kMsgPlaybackPlay},
    {kCmdPause, kServicePlayback, kMsgPlaybackPause},
    {kCmdStop, kServicePlayback, kMsgPlaybackStop},
    {kCmdSeek, kServicePlayback, kMsgPlaybackSeek},
    {kCmdStartSession, kServiceSession, kMsgSessionStartSession},
    {kCmdResumeSession, kServiceSession, kMsgSessionResumeSession},
    {kCmdEndSession, kServiceSession, kMsgSessionEndSession},
    {kCmdNext, kServiceQueue, kMsgQueueNext},
    {kCmdPrevious, kServiceQueue, kMsgQueuePrevious},
    {kCmdLoadMedia, kServiceQueue, kMsgQueueLoadMedia},
    {kCmdLoadLocalQueue, kServiceQueue, kMsgQueueLoadLocalQueue},
    {kCmdLoadCloudQueue, kServiceQueue, kMsgQueueLoadCloudQueue},
    {kCmdUpdateServerInfo, kServiceQueue, kMsgQueueUpdateServerInfo},
    {kCmdSelectQueueItem, kServiceQueue, kMsgQueueSelectQueueItem},
    {kCmdSetRepeatMode, kServiceQueue, kMsgQueueSetRepeatMode},
    {kCmdSetShuffle, kServiceQueue, kMsgQueueSetShuffle},
    {kCmdRefreshQueue, kServiceQueue, kMsgQueueRefreshQueue},
    {kCmdRespondQueueItems, kServiceQueue, kMsgQueueRespondQueueItems},
    {kCmdSetVolume, kServiceSpeaker, kMsgSpeakerSetVolume},
    {kCmdSetMute, kServiceSpeaker, kMsgSpeakerSetMute},
};
constexpr MessageTranslator kTranslator(kAppCommands);

constexpr const char* kNonBlockingCommands[] = {kCmdStartSession, kCmdResumeSession, kCmdEndSession,
                                                kCmdNotifySessionError};

}  // namespace

ClientCommunicatorImpl::ClientCommunicatorImpl(ServerFactory make_server)
    : make_server_(std::move(make_server)) {
  for (const char* command : kNonBlockingCommands) filter_.addNonBlockingCommand(command);
}

void ClientCommunicatorImpl::start() {
  server_ = make_server_();
  server_->setDelegate(shared_from_this());
  server_->start(config_.websocketPort, config_.enableWebsocketLog);
  Service::start();
}

void ClientCommunicatorImpl::finish() {
  Service::finish();
  if (server_) server_->stop();
}

void ClientCommunicatorImpl::onOpen(SocketId id) {
  std::lock_guard lock(opening_mutex_);
  filter_.addBlockingSocket(id);
}

void ClientCommunicatorImpl::onReceivePacket(SocketId id, const std::string& text) {
  const auto packet = Json::parse(text);
  if (!packet) {
    QUARN_ASSERT(0);
    return;
  }
  const std::string& command = (*packet)[kJsonCommand].asString();
  if (filter_.isBlocking(id, command)) {
    QUARN_LOG_WARN("Block incoming command: {}:{}", id, command);
  } else if (const auto item = kTranslator.getMessageCommandItem(command)) {
    sendMessage(item->serviceName, item->messageId, packetBody(id, *packet));
  } else {
    QUARN_ASSERT(0);
  }
}

void ClientCommunicatorImpl::onClose(SocketId id) {
  filter_.removeBlockingSocket(id);
  sendMessage(kServiceSession, kMsgSessionLostConnection, socketBody(id));
}

void ClientCommunicatorImpl::handleMessage(MessageId id, const Json& data) {
  switch (id) {
    case kMsgClientcommBlockPacket:
      return procBlockPacket(data);
    case kMsgClientcommCloseSocket:
      return procCloseSocket(data);
    case kMsgSendPacket:
      return procSendPacket(data);
    default:
      QUARN_ASSERT(0);
  }
}

void ClientCommunicatorImpl::procBlockPacket(const Json& data) {
  if (data[kJsonEnable].asBool()) {
    filter_.addBlockingSocket(socketIdOf(data));
  } else {
    filter_.removeBlockingSocket(socketIdOf(data));
  }
}

void ClientCommunicatorImpl::procCloseSocket(const Json& data) {
  // In this order, or a rejected app could slip a command in.
  server_->closeSocket(socketIdOf(data));
  filter_.removeBlockingSocket(socketIdOf(data));
}

void ClientCommunicatorImpl::procSendPacket(const Json& data) {
  const std::string text = data[kJsonPacket].dump();
  const std::string& command = data[kJsonPacket][kJsonCommand].asString();

  if (const SocketId id = socketIdOf(data); id != 0) {
    QUARN_LOG_DEBUG("unicast: {}", command);
    if (!filter_.isBlocking(id, command)) server_->sendPacket(id, text);
    return;
  }

  std::lock_guard lock(opening_mutex_);
  std::vector<SocketId> exceptions = filter_.getBlockingSocketList(command);
  if (!data[kJsonSocketId].isNull()) {
    QUARN_LOG_DEBUG("anycast: {}", command);
    server_->sendPacketToAny(text, exceptions);
    return;
  }
  if (const Json& excepted = data[kJsonExceptionSocket]; !excepted.isNull()) {
    exceptions.push_back(socketIdFromJson(excepted));
  }
  QUARN_LOG_DEBUG("multicast: {}", command);
  server_->sendPacketToAll(text, exceptions);
}

std::string ClientCommunicatorImpl::dump(const std::string& target) const {
  if (target.empty() || target == "state") return server_ ? server_->dump() : WebsocketServer::kNoClientText;
  if (target != "config") return "";
  return fmt::format(
      "websocket-port      : {}\n"
      "disable-app-security: {:d}\n"
      "enable-websocket-log: {}",
      config_.websocketPort, config_.disableAppSecurity, config_.enableWebsocketLog);
}

}  // namespace quarn
