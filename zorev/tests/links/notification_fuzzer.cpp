// Lines of packets from the speaker, as the bridge's controller receives them.

#include "utility/text.h"
#include "zorev/common/log.h"
#include "zorev/controller/controller_impl.h"

using namespace quarn;

namespace {

// Ignores each callback, so a run exercises the controller's parsing and dispatch without any
// reaction from the bridge.
class DeafDelegate final : public Controller::Delegate {
  void onConnected() override {}
  void onDisconnected(Reason) override {}
  void onConnectionFailed(Reason) override {}
  void onServiceStateChanged(ServiceState) override {}
  void onRequestResources() override {}
  void onReleaseResources() override {}
  void onSessionStateChanged(SessionState, const std::string&, const std::string&) override {}
  void onMediaChanged(const MediaInfo&) override {}
  void onAudioFormatUpdated(const AudioFormat&) override {}
  void onPlayerStatusChanged(PlaybackState, uint64_t) override {}
  void onPlaybackError(uint32_t) override {}
  void onVolumeChanged(double, bool) override {}
  void onShuffleChanged(bool) override {}
  void onRepeatModeChanged(RepeatMode) override {}
  void onInterrupted(bool) override {}
  void onResponse(Controller::RequestId, ResultCode) override {}
};

}  // namespace

// Checks no result itself: a run fails by crashing or by a sanitizer's report.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QuarnLogger::setLogLevel(QuarnLogger::kLevelOff);
  // Declared before the controller, which gets its address, so that it is destroyed after it.
  DeafDelegate delegate;
  ControllerImpl controller("", &delegate);
  const std::string input(data, data + size);
  // One controller takes all the lines, so a packet meets the state that earlier ones left. A
  // newline ends a packet and so cannot be part of one.
  for (const std::string_view line : orvik::Split(input, '\n')) controller.onReceivePacket(std::string(line));
  return 0;
}
