#include "zorev/speaker/speaker_communicator_impl.h"

#include <utility>

#include "zorev/common/log.h"
#include "zorev/common/protocol.h"
#include "zorev/framework/message_translator.h"
#include "zorev/framework/weak_singleton.h"

namespace quarn {
namespace {

constexpr double kVolumeLevelMin = 0.0;
constexpr double kVolumeLevelMax = 1.0;

constexpr MessageTranslator::CommandItem kControllerCommands[] = {
    {kCmdGrantResources, kServiceSession, kMsgSessionGrantResources},
    {kCmdRevokeResources, kServiceSession, kMsgSessionRevokeResources},
    {kCmdPrevious, kServiceQueue, kMsgQueuePrevious},
    {kCmdNext, kServiceQueue, kMsgQueueNext},
    {kCmdSetRepeatMode, kServiceQueue, kMsgQueueSetRepeatMode},
    {kCmdSetShuffle, kServiceQueue, kMsgQueueSetShuffle},
    {kCmdPlay, kServicePlayback, kMsgPlaybackPlay},
    {kCmdPause, kServicePlayback, kMsgPlaybackPause},
    {kCmdStop, kServicePlayback, kMsgPlaybackStop},
    {kCmdInterrupt, kServicePlayback, kMsgPlaybackInterruptSpeaker},
    {kCmdChangeFriendlyName, kServiceMdns, kMsgMdnsChangeFriendlyName},
    {kCmdNotifyDeviceStatusChanged, kServiceClientcomm, kMsgSendPacket},
};
constexpr MessageTranslator kTranslator(kControllerCommands);

Json volumePacket(const char* command, double level, bool mute) {
  return commandPacket(command, {{kJsonVolume, Json::Object{{kJsonLevel, level}, {kJsonMute, mute}}}});
}

}  // namespace

std::shared_ptr<SpeakerCommunicator> SpeakerCommunicator::getInstance() {
  return weakSingleton<SpeakerCommunicatorImpl>();
}

bool SpeakerCommunicatorImpl::start(const std::shared_ptr<IServiceManager>& manager) {
  if (!manager) return false;
  manager_ = manager;
  start();
  return true;
}

void SpeakerCommunicatorImpl::start() {
  QUARN_LOG_DEBUG("## SpeakerCommunicator Config ##");
  QUARN_LOG_DEBUG(" controller-unix-socket-path : \"{}\"", config_.ctrlUnixSocketPath);
  server_ = std::make_unique<SpkconServer>();
  server_->setDelegate(shared_from_this());
  const bool ret = server_->start(config_.ctrlUnixSocketPath);
  QUARN_ASSERT(ret);
  Service::start();
}

void SpeakerCommunicatorImpl::finish() {
  Service::finish();
  const bool ret = !server_ || server_->stop();
  QUARN_ASSERT(ret);
  awaiting_grant_ = false;
}

std::string SpeakerCommunicatorImpl::dump(const std::string& target) const {
  if (target == "config") return "ctrlUnixSocketPath: " + config_.ctrlUnixSocketPath;
  if (!target.empty() && target != "state") return "";
  return fmt::format(
      "connect_state     : {}\n"
      "volume-level      : {:.6f}\n"
      "volume-mute       : {:d}",
      isConnected() ? "CONNECTED" : "DISCONNECTED", volume_.level, volume_.mute);
}

void SpeakerCommunicatorImpl::onOpen() {
  QUARN_LOG_INFO("[onOpen] Connected.");
  postWork([this] { procControllerOpened(); });
}

void SpeakerCommunicatorImpl::onClose(SpkconServer::Reason reason) {
  QUARN_LOG_INFO("[onClose] Disconnected. reason:{}", static_cast<int>(reason));
  postWork([this] { procControllerClosed(); });
}

void SpeakerCommunicatorImpl::onReceivePacket(const std::string& json) {
  QUARN_LOG_DEBUG("[onReceivePakcet] packet:{}", json);
  std::string parse_err;
  const Json packet = Json::parse(json, &parse_err).value_or(nullptr);
  QUARN_ASSERT(parse_err.empty() == true);
  postMessage(kMsgSpeakerRequestFromController, packet);
}

void SpeakerCommunicatorImpl::handleMessage(MessageId id, const Json& data) {
  switch (id) {
    case kMsgSpeakerSetVolume:
      return procSetVolume(data);
    case kMsgSpeakerSetMute:
      return procSetMute(data);
    case kMsgSpeakerRequestResources:
      return procRequestResources();
    case kMsgSpeakerReleaseResources:
    case kMsgSpeakerNotifyAudioFormatUpdate:
      return sendToController(data);
    case kMsgSpeakerNotifyQueueInfoUpdate:
      return procNotifyQueueInfoUpdate(data);
    case kMsgSpeakerRequestFromController:
      return procRequestFromController(data);
    case kMsgSendPacket:
      return sendToController(data[kJsonPacket]);
    case kMsgNotifySessionState:
      return procNotifySessionState(data);
    case kMsgRequestStatusNotification:
      return appNotifyDeviceStatusChanged();
    default:
      return;
  }
}

void SpeakerCommunicatorImpl::procSetVolume(const Json& data) {
  const double level = data[kJsonPacket][kJsonLevel].asDouble();
  QUARN_LOG_DEBUG("request_id:{} socket_id:{} volume:{}", requestIdOf(data), socketIdOf(data), level);
  if (!QUARN_ASSERT(level >= kVolumeLevelMin && level <= kVolumeLevelMax)) {
    return sendRequestResult(socketIdOf(data), requestIdOf(data), kResultInvalidValue);
  }
  volume_.level = level;
  if (level > kVolumeLevelMin) volume_.mute = false;
  completeVolumeCommand(data);
}

void SpeakerCommunicatorImpl::procSetMute(const Json& data) {
  volume_.mute = data[kJsonPacket][kJsonMute].asBool();
  QUARN_LOG_DEBUG("request_id:{} socket_id:{} mute:{}", requestIdOf(data), socketIdOf(data), volume_.mute);
  completeVolumeCommand(data);
}

void SpeakerCommunicatorImpl::completeVolumeCommand(const Json& data) {
  if (isCasting()) appNotifyDeviceStatusChanged(socketIdOf(data));
  sendToController(volumePacket(kCmdSetVolumeMute, volume_.level, volume_.mute));
  sendRequestResult(socketIdOf(data), requestIdOf(data), kResultSuccess);
}

void SpeakerCommunicatorImpl::procRequestResources() {
  awaiting_grant_ = isConnected();
  if (awaiting_grant_) {
    sendToController(commandPacket(kCmdRequestResources));
  } else {
    sendMessage(kServiceSession, kMsgSessionGrantResources);
  }
}

void SpeakerCommunicatorImpl::procControllerOpened() {
  controllerNotifyRepeatModeChanged();
  controllerNotifyShuffleChanged();
  if (awaiting_grant_) procRequestResources();
}

// Without an answer the session would stay in STARTING and refuse every app.
void SpeakerCommunicatorImpl::procControllerClosed() {
  if (std::exchange(awaiting_grant_, false)) sendMessage(kServiceSession, kMsgSessionGrantResources);
}

void SpeakerCommunicatorImpl::procNotifyQueueInfoUpdate(const Json& data) {
  const std::string& repeat_mode = data[kJsonRepeatMode].asString();
  if (std::exchange(repeat_mode_, repeat_mode) != repeat_mode) controllerNotifyRepeatModeChanged();
  const bool shuffle = data[kJsonShuffled].asBool();
  if (std::exchange(shuffle_, shuffle) != shuffle) controllerNotifyShuffleChanged();
}

void SpeakerCommunicatorImpl::procNotifySessionState(const Json& data) {
  session_state_ = static_cast<common::SessionState>(data[kJsonState].asInt());
  sendToController(data);
}

void SpeakerCommunicatorImpl::procRequestFromController(const Json& packet) {
  const std::string& command = packet[kJsonCommand].asString();
  QUARN_LOG_DEBUG("msg_command:{}", command);
  if (command == kCmdSetVolumeMute) {
    handleCmdSetVolumeMute(packet);
  } else if (command == kCmdStartService) {
    handleCmdStartService(packet);
  } else if (command == kCmdStopService) {
    handleCmdStopService();
  } else {
    handleCmdCommon(command, packet);
  }
}

void SpeakerCommunicatorImpl::handleCmdCommon(const std::string& command, const Json& packet) {
  const auto item = kTranslator.getMessageCommandItem(command);
  if (!item) {
    QUARN_LOG_ERROR("Invalid command received. command={}", command);
    QUARN_ASSERT(0);
    return;
  }
  if (item->messageId == kMsgSessionGrantResources) awaiting_grant_ = false;
  sendMessage(item->serviceName, item->messageId, packetBody(kControllerSocketId, packet));
}

void SpeakerCommunicatorImpl::handleCmdStartService(const Json& packet) {
  const auto manager = manager_.lock();
  if (!manager) {
    QUARN_LOG_ERROR("auto_start is true");
    return;
  }
  QUARN_LOG_DEBUG("startAll");
  manager->startAll();

  if (!packet[kJsonModelName].isNull()) {
    const std::string& model_name = packet[kJsonModelName].asString();
    const std::string& friendly_name = packet[kJsonFriendlyName].asString();
    const double level = packet[kJsonVolume][kJsonLevel].asDouble();
    QUARN_ASSERT(level >= kVolumeLevelMin && level <= kVolumeLevelMax);
    volume_ = {level, packet[kJsonVolume][kJsonMute].asBool()};
    QUARN_LOG_DEBUG("modelName:{}", model_name);
    QUARN_LOG_DEBUG("friendlyName:{}", friendly_name);
    QUARN_LOG_DEBUG("value:{} mute:{}", volume_.level, volume_.mute);
    const Json names = Json::Object{{kJsonModelName, model_name}, {kJsonFriendlyName, friendly_name}};
    sendMessage(kServiceMdns, kMsgMdnsSetConfig, packetBody(kControllerSocketId, names));
  }
  sendMessage(kServiceMdns, kMsgMdnsStartServer);
  controllerNotifyServicestateChanged(ServiceState::STARTED);
  if (isCasting()) appNotifyDeviceStatusChanged();
}

void SpeakerCommunicatorImpl::handleCmdStopService() {
  if (const auto manager = manager_.lock()) {
    QUARN_LOG_DEBUG("finishAll");
    sendMessage(kServiceMdns, kMsgMdnsStopServer);
    manager->finishAllOthers(kServiceSpeaker);
    awaiting_grant_ = false;
    controllerNotifyServicestateChanged(ServiceState::STOPPED);
  }
  volume_ = {};
}

void SpeakerCommunicatorImpl::handleCmdSetVolumeMute(const Json& packet) {
  const double level = packet[kJsonVolume][kJsonLevel].asDouble();
  const int32_t request_id = packet[kJsonRequestId].asInt();
  if (!QUARN_ASSERT(level >= kVolumeLevelMin && level <= kVolumeLevelMax)) {
    return sendToController(requestResultPacket(request_id, kResultInvalidValue));
  }
  volume_ = {level, packet[kJsonVolume][kJsonMute].asBool()};
  QUARN_LOG_DEBUG("Volume:{} mute:{}", volume_.level, volume_.mute);
  if (isCasting()) appNotifyDeviceStatusChanged();
  sendToController(requestResultPacket(request_id, kResultSuccess));
}

void SpeakerCommunicatorImpl::appNotifyDeviceStatusChanged(SocketId excepted) {
  const double level = volume_.mute ? kVolumeLevelMin : volume_.level;
  sendMessage(kServiceClientcomm, kMsgSendPacket,
              broadcastBody(volumePacket(kCmdNotifyDeviceStatusChanged, level, volume_.mute), excepted));
}

void SpeakerCommunicatorImpl::controllerNotifyServicestateChanged(ServiceState state) {
  sendToController(
      commandPacket(kCmdNotifyServiceStateChanged, {{kJsonServiceState, static_cast<int>(state)}}));
}

void SpeakerCommunicatorImpl::controllerNotifyRepeatModeChanged() {
  sendToController(commandPacket(kCmdSetRepeatMode, {{kJsonRepeatMode, repeat_mode_}}));
}

void SpeakerCommunicatorImpl::controllerNotifyShuffleChanged() {
  sendToController(commandPacket(kCmdSetShuffle, {{kJsonShuffle, shuffle_}}));
}

void SpeakerCommunicatorImpl::sendToController(const Json& packet) {
  if (!isConnected()) return;
  // The connection can drop at any moment; the server then refuses the packet.
  if (!server_->sendPacket(packet.dump())) QUARN_ASSERT(isConnected());
}

}  // namespace quarn
