#include <gmock/gmock.h>

#include <thread>

#include "spotify/core/client_state.h"
#include "spotify/playback/control/shared_state.h"
#include "spotify/tests/client_bench.h"

namespace orvik::spotify {
namespace {

using enum CoreEventKind;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;

class Api : public testing::Test, protected ClientBench {
 protected:
  // Active, with three tracks of 60 s of which the middle one is current. Only the public functions see them.
  void ShowTracks() {
    LogIn();
    for (int index = 0; index < 3; ++index) {
      TrackInfo& track = *machine_->tracks.append();
      track.uri = "spotify:track:" + std::to_string(index);
      track.duration_ms = 60000;
      PlaybackState& state = *machine_->states.append();
      state.track_idx = index;
      state.transitions.skip_next.state_index = index + 1;
      state.transitions.skip_prev.state_index = index - 1;
    }
    shared_ = {.machine = machine_.get(), .state = &machine_->states[1], .track = &machine_->tracks[1]};
    _session->playback_state = &shared_;
    _session->active = true;
  }

  StateRestrictions& restrictions() { return machine_->states[1].restrictions; }
  std::string LastRequest() {
    PumpFor();
    return std::string(AsText(Sent(PKT_HERMES_REQUEST).back().payload));
  }

  void TearDown() override {
    if (_session) _session->playback_state = nullptr;
  }

 private:
  std::unique_ptr<StateMachine> machine_ = std::make_unique<StateMachine>();
  TrackPlaybackShared shared_;
};

TEST_F(Api, ABadConfigurationIsRefusedAndLeavesNothingBehind) {
  const std::pair<void (*)(SpConfig&), kSpError> kCases[] = {
      {[](SpConfig& c) { c.api_version = 70; }, kSpErrorApiVersionMismatch},
      {[](SpConfig& c) { c.device_type = 100; }, kSpErrorBadArgument},
      {[](SpConfig& c) { c.unique_id = ""; }, kSpErrorBadArgument},
      {[](SpConfig& c) { c.display_name = nullptr; }, kSpErrorBadArgument},
      {[](SpConfig& c) { c.device_aliases[7].name = "Both"; }, kSpErrorBadArgument},
      {[](SpConfig& c) { c.host_name = nullptr; }, kSpErrorBadArgument},
      {[](SpConfig& c) { c.brand_name = "Two words"; }, kSpErrorBadArgument},
      {[](SpConfig& c) { c.model_name = "1234567890123456789012345678901"; }, kSpErrorBadArgument},
      {[](SpConfig& c) { c.scope = "Streaming"; }, kSpErrorBadArgument},
      {[](SpConfig& c) { c.os_version = "a\tb"; }, kSpErrorBadArgument},
      {[](SpConfig& c) { c.max_bitrate = 4; }, kSpErrorBadArgument},
      {[](SpConfig& c) { c.memory_block_size = 100; }, kSpErrorStartupFailed},
      {[](SpConfig& c) { c.memory_block_size = 60000; }, kSpErrorStartupFailed},
  };
  for (const auto& [spoil, expected] : kCases) {
    SpConfig spoilt = config;
    spoil(spoilt);
    EXPECT_EQ(SpInit(&spoilt), expected);
    EXPECT_EQ(SpPumpEvents(), kSpErrorNotInitialised);
  }
  config.unique_id = "123e4567-e89b-12d3-a456-426614174000";
  ASSERT_EQ(Init(), kSpErrorOk);
  EXPECT_EQ(SpInit(&config), kSpErrorAlreadyStarted);
  SpZeroConfVars vars;
  SpZeroConfGetVars(&vars);
  EXPECT_EQ(vars.deviceID.view(), config.unique_id);
}

TEST_F(Api, CommandsAreRefusedFromOtherThreadsAndFromCallbacks) {
  Init();
  std::thread([] { EXPECT_EQ(SpPlaybackUpdateVolume(1), kSpErrorMultipleThreads); }).join();
  in_playback_callback = [] {
    SpZeroConfVars vars;
    EXPECT_EQ(SpPlaybackUpdateVolume(1), kSpErrorReentrantCall);
    EXPECT_EQ(SpZeroConfGetVars(&vars), kSpErrorOk);
  };
  Raise(AUDIO_DELIVERY_DONE);
  EXPECT_EQ(playback_events.size(), 1u);
  EXPECT_EQ(SpPlaybackPause(), kSpErrorNotLoggedIn);
  EXPECT_EQ(SpFree(), kSpErrorOk);
  EXPECT_EQ(SpPlaybackPause(), kSpErrorNotInitialised);
}

TEST_F(Api, ALogoutRecreatesTheClientWithItsSettingsAndTheBlobLogsInAgain) {
  LogIn();
  EXPECT_STREQ(SpGetCanonicalUsername(), "Ann");
  EXPECT_STREQ(SpGetLoginUsername(), "ann");
  EXPECT_NEAR(SpGetServerTime(), 65536'000, 100);
  SpPlaybackUpdateVolume(1234);
  SpSetDisplayName((std::string(63, 'x') + "\xC3\xA9").c_str());

  ASSERT_EQ(SpConnectionLogout(), kSpErrorOk);
  access_point->peer_closed = true;
  PumpFor(50);
  EXPECT_THAT(connection_events, Contains(kSpConnectionNotifyLoggedOut));
  EXPECT_EQ(SpGetCanonicalUsername(), nullptr);
  EXPECT_EQ(SpPlaybackGetVolume(), 1234);
  SpZeroConfVars vars;
  SpZeroConfGetVars(&vars);
  EXPECT_EQ(vars.remoteName.view(), std::string(63, 'x'));
  EXPECT_EQ(vars.webserver_port, 8000);

  EXPECT_EQ(SpConnectionLoginPassword("ann", std::string(1025, 'x').c_str()), kSpErrorBadArgument);
  EXPECT_EQ(SpConnectionLoginBlob("Bob", credential_blobs.at(0).c_str()), kSpErrorFailed);
  EXPECT_EQ(SpConnectionLoginBlob("Ann", credential_blobs.at(0).c_str()), kSpErrorOk);
  EXPECT_EQ(AsText(_session->saved->login_request.data), "xy");
  EXPECT_EQ(SpConnectionLogout(), kSpErrorLoginInProgress);
}

TEST_F(Api, OnlyChangesAreNotifiedAndErrorsAreTranslated) {
  LogIn();
  for (const CoreEventKind kind : {SET_SHUFFLE, SET_SHUFFLE, OBSERVE_PLAY, OBSERVE_PLAY, ACTIVE, ACTIVE})
    Raise(kind, 1);
  EXPECT_THAT(playback_events, ElementsAre(kSpPlaybackNotifyShuffleOn, kSpPlaybackNotifyPlay,
                                           kSpPlaybackNotifyBecameActive, kSpPlaybackNotifyPlay));
  Raise(CONTEXT_FAILED, kErrTimeout);
  Raise(CONTEXT_FAILED, -9);
  Raise(AP_CONNECT_ERROR, kErrLoginReplaced);
  Raise(AP_CONNECT_ERROR, LoginRefusalError(11));
  EXPECT_THAT(errors,
              ElementsAre(kSpErrorRequestTimedOut, kSpErrorContextFailed, kSpErrorLoginRefusedReason11));
}

TEST_F(Api, TheFirstFailingCheckDecides) {
  ShowTracks();
  restrictions() = {.seek = 1, .skip_next = 9, .repeat_context = 1};
  EXPECT_EQ(SpPlaybackSeek(0), kSpErrorRestricted);
  EXPECT_EQ(SpPlaybackSkipToNext(), kSpErrorAdPlaying);
  EXPECT_EQ(SpPlaybackEnableRepeat(3), kSpErrorBadArgument);
  EXPECT_EQ(SpPlaybackPlay(3), kSpErrorBadArgument);
  EXPECT_EQ(SpQueueUri(std::string(128, 'x').c_str()), kSpErrorBadArgument);
  EXPECT_EQ(SpQueueUri(std::string(127, 'x').c_str()), kSpErrorOk);
  EXPECT_EQ(SpQueueUri("again"), kSpErrorQueueBusy);

  EXPECT_EQ(SpPlaybackCycleRepeatMode(), kSpErrorOk);
  EXPECT_THAT(LastRequest(), testing::EndsWith("\x08\x02"));
  restrictions() = {.repeat_context = 1, .repeat_track = 1};
  EXPECT_EQ(SpPlaybackCycleRepeatMode(), kSpErrorRestricted);
  EXPECT_EQ(SpPlaybackSeek(60001), kSpErrorNotReady);

  SpConnectionSetConnectivity(0);
  EXPECT_EQ(SpPlaybackSkipToNext(), kSpErrorOffline);
  SpPlaybackSetAvailableToPlay(1);
  EXPECT_EQ(SpPlaybackSkipToNext(), kSpErrorCannotPlay);
  SpPlaybackSetAvailableToPlay(0);
  EXPECT_EQ(SpPlaybackSkipToNext(), kSpErrorInactiveDevice);
}

TEST_F(Api, MetadataFollowsTheSkipTransitions) {
  ShowTracks();
  SpMetadata metadata;
  for (const int index : {-1, 0, 1}) {
    ASSERT_EQ(SpGetMetadata(&metadata, index), kSpErrorOk);
    EXPECT_EQ(metadata.track_uri.view(), "spotify:track:" + std::to_string(index + 1));
  }
  EXPECT_EQ(SpGetMetadata(&metadata, 2), kSpErrorNotReady);
  EXPECT_EQ(SpGetMetadata(&metadata, -3), kSpErrorBadArgument);
}

TEST_F(Api, APresetIsSavedUntilTheContextChanges) {
  ShowTracks();
  uint8_t buffer[2064];
  EXPECT_EQ(SpPresetSubscribe(3, buffer, sizeof buffer - 1), kSpErrorBadArgument);
  ASSERT_EQ(SpPresetSubscribe(3, buffer, sizeof buffer), kSpErrorOk);
  EXPECT_THAT(LastRequest(), HasSubstr("/presets"));
  Send(PKT_HERMES_REPLY, HermesMessage(LastSequence(), 1, 200, {"\x0a\x04tune"}));
  EXPECT_THAT(saved_presets, ElementsAre("tune"));

  Raise(TPAPI_STATE_CHANGE);
  EXPECT_THAT(LastRequest(), HasSubstr("tune"));
  Send(PKT_HERMES_REPLY, HermesMessage(LastSequence(), 1, 200, {"\x0a\x01x\x10\x01"}));
  EXPECT_EQ(saved_presets.size(), 1u);

  EXPECT_EQ(SpPlayPreset(0, 0, nullptr, 0, kSpNoAlias), kSpErrorOk);
  EXPECT_THAT(LastRequest(), HasSubstr("spotify:devicepreset:default:1"));
}

TEST_F(Api, AliasesReplaceTheDisplayName) {
  config.display_name = nullptr;
  config.device_aliases[3] = {"Patio", kSpDeviceFlagGroup};
  Init();
  EXPECT_EQ(SpSetDisplayName("x"), kSpErrorNotSupported);
  SpDeviceAliases aliases{};
  EXPECT_EQ(SpSetDeviceAliases(&aliases), kSpErrorBadArgument);
  aliases[5].name = "Hall";
  EXPECT_EQ(SpSetDeviceAliases(&aliases), kSpErrorOk);
  SpZeroConfVars vars;
  SpZeroConfGetVars(&vars);
  ASSERT_EQ(vars.alias_count, 1);
  EXPECT_EQ(vars.aliases[0].id, 6u);
}

TEST_F(Api, AFailedAssertionIsReportedToTheService) {
  LogIn();
  SP_ASSERT(1 + 1 == 3);
  EXPECT_THAT(LastRequest(), HasSubstr("1 + 1 == 3:api_test.cpp:TestBody:"));
}

}  // namespace
}  // namespace orvik::spotify
