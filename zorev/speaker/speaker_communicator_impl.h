#pragma once

#include <memory>
#include <string>

#include "zorev/speaker/speaker_communicator.h"
#include "zorev/speaker/spkcon_server.h"

namespace quarn {

// Routes the controller's commands to the services and their packets to the controller, and keeps the volume
// as the apps see it. With no controller connected it grants the speaker itself.
//
// All state belongs to the service thread; the delegate calls, on the socket server's thread, only post to
// it.
class SpeakerCommunicatorImpl : public SpeakerCommunicator,
                                public SpkconServer::Delegate,
                                public std::enable_shared_from_this<SpeakerCommunicatorImpl> {
 public:
  bool start(const std::shared_ptr<IServiceManager>& manager) override;
  void start() override;
  void finish() override;
  void handleMessage(MessageId id, const Json& data) override;
  std::string dump(const std::string& target) const override;
  const Config& getConfig() const override { return config_; }
  void setConfig(const Config& config) override { config_ = config; }

  void onOpen() override;
  void onClose(SpkconServer::Reason reason) override;
  void onReceivePacket(const std::string& json) override;

 private:
  struct VolumeInfo {
    double level = 0.2;  // 0 to 1
    bool mute = false;
  };

  void procSetVolume(const Json& data);
  void procSetMute(const Json& data);
  void procRequestResources();
  void procNotifyQueueInfoUpdate(const Json& data);
  void procNotifySessionState(const Json& data);
  void procRequestFromController(const Json& packet);
  void procControllerOpened();
  void procControllerClosed();

  void handleCmdStartService(const Json& packet);
  void handleCmdStopService();
  void handleCmdSetVolumeMute(const Json& packet);
  void handleCmdCommon(const std::string& command, const Json& packet);

  // Tells the other apps and the controller of the change that an app's command made, and answers it.
  void completeVolumeCommand(const Json& data);
  void appNotifyDeviceStatusChanged(SocketId excepted = 0);
  void controllerNotifyServicestateChanged(ServiceState state);
  void controllerNotifyRepeatModeChanged();
  void controllerNotifyShuffleChanged();
  // Drops the packet if no controller is connected.
  void sendToController(const Json& packet);

  bool isConnected() const { return server_ && server_->isConnected(); }
  bool isCasting() const { return session_state_ == common::SessionState::CASTING; }

  Config config_;
  std::weak_ptr<IServiceManager> manager_;
  VolumeInfo volume_;
  std::string repeat_mode_{repeatModeText(RepeatMode::OFF)};
  bool shuffle_ = false;
  common::SessionState session_state_ = common::SessionState::IDLE;
  bool awaiting_grant_ = false;  // the controller has been asked for the speaker and has not answered
  std::unique_ptr<SpkconServer> server_;
};

}  // namespace quarn
