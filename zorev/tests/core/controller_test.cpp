/*
 * Tests ControllerImpl against a live SpkconServer, against a path where nobody listens, and with
 * packets handed to it directly. MockDelegate checks what the controller reports, and Speaker
 * collects what the server receives. Connecting and receiving happen on other threads, so the
 * tests wait for them through a promise and a queue, for 40 seconds at the longest.
 */
#include <gmock/gmock.h>
#include <unistd.h>

#include <future>

#include "utility/queue.h"
#include "zorev/controller/controller_impl.h"
#include "zorev/speaker/spkcon_server.h"

namespace quarn::test {
namespace {

using namespace std::chrono_literals;

struct MockDelegate : Controller::Delegate {
  virtual ~MockDelegate() = default;
  MOCK_METHOD(void, onConnected, ());
  MOCK_METHOD(void, onDisconnected, (Reason));
  MOCK_METHOD(void, onConnectionFailed, (Reason));
  MOCK_METHOD(void, onServiceStateChanged, (ServiceState));
  MOCK_METHOD(void, onRequestResources, ());
  MOCK_METHOD(void, onReleaseResources, ());
  MOCK_METHOD(void, onSessionStateChanged, (SessionState, const std::string&, const std::string&));
  MOCK_METHOD(void, onMediaChanged, (const MediaInfo&));
  MOCK_METHOD(void, onAudioFormatUpdated, (const AudioFormat&));
  MOCK_METHOD(void, onPlayerStatusChanged, (PlaybackState, uint64_t));
  MOCK_METHOD(void, onPlaybackError, (uint32_t));
  MOCK_METHOD(void, onVolumeChanged, (double, bool));
  MOCK_METHOD(void, onShuffleChanged, (bool));
  MOCK_METHOD(void, onRepeatModeChanged, (RepeatMode));
  MOCK_METHOD(void, onInterrupted, (bool));
  MOCK_METHOD(void, onResponse, (Controller::RequestId, ResultCode));
};

struct Speaker : SpkconServer::Delegate {
  void onOpen() override {}
  void onClose(SpkconServer::Reason) override {}
  void onReceivePacket(const std::string& json) override { received.Write(json); }
  orvik::Queue<std::string> received;
};

class ControllerLink : public testing::Test {
 protected:
  ~ControllerLink() override { unlink(path.c_str()); }

  void connect() {
    // Shared with the action, so that an onConnected that comes after a failed wait still finds
    // the promise.
    const auto connected = std::make_shared<std::promise<void>>();
    // Set before connecting, since the callback may come at once. gmock tries the newest
    // expectation first, so the second round does not hit the used one of the first.
    EXPECT_CALL(delegate, onConnected).WillOnce([connected] { connected->set_value(); });
    ASSERT_TRUE(controller.connect());
    ASSERT_EQ(connected->get_future().wait_for(40s), std::future_status::ready);
  }

  const std::string path = testing::TempDir() + "zorev-controller-" + std::to_string(getpid());
  // Declared before the controller and so destroyed after it, as the controller is given its
  // address.
  testing::NiceMock<MockDelegate> delegate;
  ControllerImpl controller{path, &delegate};
};

TEST_F(ControllerLink, EachConnectionNumbersItsCommandsFromOne) {
  const auto speaker = std::make_shared<Speaker>();
  SpkconServer server;
  server.setDelegate(speaker);
  ASSERT_TRUE(server.start(path));
  EXPECT_CALL(delegate, onDisconnected(Reason::kConnectionClosed)).Times(2);
  for (int round = 0; round < 2; ++round) {
    connect();
    EXPECT_FALSE(controller.connect());
    // Refused: no service has been started, and the name below has 256 characters. Neither call
    // takes a request number, as the next command still gets 1.
    EXPECT_FALSE(controller.stopService());
    EXPECT_FALSE(controller.startService({.friendly_name_ = std::string(256, 'x')}));
    EXPECT_EQ(controller.setRepeatMode(RepeatMode::ALL), 1u);
    EXPECT_EQ(speaker->received.ReadTimed(40s),
              R"({"command": "setRepeatMode", "repeatMode": "ALL", "requestId": 1})");
    EXPECT_TRUE(controller.disconnect());
  }
}

TEST_F(ControllerLink, DisconnectEndsTheAttemptsToConnect) {
  EXPECT_CALL(delegate, onConnectionFailed(Reason::kConnectionFailed));
  // connect only begins the attempts, so it succeeds with nobody listening; the end of them is
  // reported through onConnectionFailed.
  ASSERT_TRUE(controller.connect());
  EXPECT_EQ(controller.play(), 0u);
  EXPECT_FALSE(controller.disconnect());
  // sun_path holds 108 bytes on Linux, and with its terminating null this path needs 109.
  EXPECT_FALSE(ControllerImpl(std::string(108, 'x'), &delegate).connect());
}

TEST_F(ControllerLink, KeepsWhatTheSpeakerReports) {
  EXPECT_CALL(delegate, onServiceStateChanged(ServiceState::STARTED));
  EXPECT_CALL(delegate, onSessionStateChanged(SessionState::STARTING, "", ""));
  EXPECT_CALL(delegate, onPlayerStatusChanged(PlaybackState::PLAYING, 7));
  EXPECT_CALL(delegate, onResponse(4, ResultCode::kIllegalState));
  // The service state sent twice is reported once. The starting session is reported with empty app
  // texts although the packet has them, and the PAUSED packet leaves the player state alone, as it
  // carries a result code of 1.
  for (const char* packet : {
           R"({"command": "notifyServiceStateChanged", "serviceState": 1})",
           R"({"command": "notifyServiceStateChanged", "serviceState": 1})",
           R"({"command": "notifySessionState", "state": 1, "appInfo": {"appId": "a", "appName": "A"}})",
           R"({"command": "notifyMediaChanged", "mediaInfo": {"metadata": {"duration": 9000}}})",
           R"({"command": "notifyPlayerStatusChanged", "playerState": "PLAYING", "progress": 7})",
           R"({"command": "notifyPlayerStatusChanged", "playerState": "PAUSED", "resultCode": 1})",
           R"({"command": "notifyRequestResult", "requestId": 4, "resultCode": 1002})",
       }) {
    controller.onReceivePacket(packet);
  }
  EXPECT_EQ(controller.getPlaybackState(), PlaybackState::PLAYING);
  EXPECT_EQ(controller.getPlaybackPosition().duration, 9000u);
}

}  // namespace
}  // namespace quarn::test
