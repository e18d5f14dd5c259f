// The playback service and its engines, between a scripted player and real HTTP.

#include <gmock/gmock.h>

#include "zorev/common/log.h"
#include "zorev/playback/playback_controller_impl.h"
#include "zorev/playback/playback_engine_zorev.h"
#include "zorev/tests/support/loopback_server.h"
#include "zorev/tests/support/outbox.h"
#include "zorev/tests/support/settle.h"
#include "zorev/util/httpclient/http_client.h"

namespace quarn {
namespace {

// Notes the transport calls that it gets.
class ScriptedPlayer : public IMediaPlayer {
 public:
  status_t init() override { return status_t::kSuccess; }
  status_t deinit() override { return status_t::kSuccess; }
  status_t connect(Delegate* engine) override {
    // Kept so that a test can play the player's part and report status, progress or errors to the
    // engine.
    delegate = engine;
    return status_t::kSuccess;
  }
  status_t disconnect() override { return status_t::kSuccess; }
  status_t prepare(const AudioItem& item) override { return note("prepare " + item.url); }
  status_t prepareNext(const AudioItem& item) override { return note("next " + item.url); }
  status_t play() override { return note("play"); }
  status_t pause() override { return note("pause"); }
  status_t stop() override { return note("stop"); }
  status_t seekTo(uint64_t position_ms) override { return note("seek " + std::to_string(position_ms)); }
  status_t getStatus(PlayStatus&) override { return status_t::kSuccess; }
  status_t interrupt(bool) override { return note("interrupt"); }

  // Waits until at_least calls have gathered since the last take, then hands them over and empties
  // the list. After 40 seconds it returns what there is, and the caller's matcher shows the
  // difference. With 0 it does not wait.
  std::vector<std::string> takeCalls(size_t at_least = 0) {
    std::unique_lock lock(mutex_);
    called_.wait_for(lock, std::chrono::seconds(40), [&] { return calls_.size() >= at_least; });
    return std::exchange(calls_, {});
  }

  Delegate* delegate = nullptr;

 private:
  status_t note(const std::string& call) {
    const std::lock_guard lock(mutex_);
    calls_.push_back(call);
    called_.notify_all();
    // The call ends with the item's URL, so an item named "refused" makes prepare() fail.
    return call.ends_with("refused") ? status_t::kFailure : status_t::kSuccess;
  }

  std::mutex mutex_;
  std::condition_variable called_;
  std::vector<std::string> calls_;
};

}  // namespace

// Stands outside the unnamed namespace to have external linkage. The fixture does not go through
// it: it passes its own player_, whose calls it can read.
std::shared_ptr<IMediaPlayer> getMediaPlayerInstance() { return std::make_shared<ScriptedPlayer>(); }

namespace test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

class PlaybackControllerTest : public testing::Test {
 protected:
  void SetUp() override {
    QuarnLogger::setLogLevel(QuarnLogger::kLevelOff);
    playback_->setMessageSender(outbox_);
    // Sessions of "zorev" use this engine. No engine is registered for "other", whose items play
    // from srcUrl unless useServer() has named a server.
    playback_->registerPlaybackEngine("zorev", std::make_shared<PlaybackEngineZorev>("client", "model", ""));
    playback_->start();
    startSession("other");
  }

  void TearDown() override {
    // The service finishes before the connections are closed and the server goes away.
    playback_->finish();
    HttpClient::globalCloseAllKeepalive();
  }

  // Settles the service before returning, so the effects of handling the message can be checked. A
  // fetch may still be running then, which is why tests with a server give takeCalls() a count to
  // wait for.
  void post(MessageId id, const Json& data = {}) {
    playback_->postMessage(id, data);
    settle(*playback_);
  }

  void startSession(const char* app_id) {
    post(kMsgNotifySessionState, Json::Object{{"state", 2}, {"appInfo", Json::Object{{"appId", app_id}}}});
  }

  // Some entries compete with the engine's own: CLIENT_ID and playbackmode are "x" here, but the
  // requests must carry "client" and "STREAM". The mixed case shows that names are lowered before
  // they are compared and sent.
  void useServer(const char* authorization = "Bearer app") {
    const Json oauth = Json::Object{{"serverUrl", server_.url() + "/token"},
                                    {"formParameters", Json::Object{{"Scope", "r w"}, {"CLIENT_ID", "x"}}}};
    post(kMsgPlaybackSetServerInfo,
         Json::Object{{"serverUrl", server_.url()},
                      {"queryParameters", Json::Object{{"audioQuality", "high"}, {"playbackmode", "x"}}},
                      {"authInfo", Json::Object{{"headerAuth", authorization}, {"oauthServerInfo", oauth}}}});
  }

  // The name serves as URL and as media id, so it shows up in the player's calls as well as in the
  // path of a fetch.
  static Json media(int seq_no, const std::string& name, int position = 0) {
    const Json info = Json::Object{{"srcUrl", name}, {"mediaId", name}, {"metadata", Json::Object{}}};
    return Json::Object{{"mediaSeqNo", seq_no}, {"mediaInfo", info}, {"position", position}};
  }

  int command(MessageId id, int position = 0) {
    // Every command has request id 1, so its result is read before the next one is sent.
    post(id, packetBody(7, Json::Object{{"requestId", 1}, {"position", position}}));
    return outbox_->resultOf(1);
  }

  // Takes the messages out of the outbox, so a second call sees just newer ones.
  std::vector<Json> toApps(const char* command) { return outbox_->takeAll(Outbox::toApps(command)); }
  // Needs at least one status since the last take, as back() on an empty vector is undefined.
  Json lastStatus() { return toApps("notifyPlayerStatusChanged").back()["packet"]; }

  // The media id chooses the answer. The ZOREV engine's good manifest is {"urls":["u"]}.
  LoopbackServer server_{[](const LoopbackServer::Request& request) -> LoopbackServer::Answer {
    const auto asks = [&](const char* text) { return request.line.find(text) != std::string::npos; };
    if (asks("/token")) return {200, R"({"access_token": "streaming"})"};
    // Tested before "/tracks/", because the ZOREV engine's path holds both: /tracks/missing/...
    if (asks("missing")) return {404, "no such track"};
    if (asks("empty")) return {200, ""};
    if (asks("/tracks/")) return {200, R"({"manifest": "eyJ1cmxzIjpbInUiXX0="})"};
    return {200, "u"};
  }};
  const std::shared_ptr<ScriptedPlayer> player_ = std::make_shared<ScriptedPlayer>();
  const std::shared_ptr<Outbox> outbox_ = std::make_shared<Outbox>();
  // Declared last: it is built from player_, and it is destroyed before the outbox and the server
  // that it uses.
  const std::shared_ptr<PlaybackControllerImpl> playback_ = std::make_shared<PlaybackControllerImpl>(player_);
};

TEST_F(PlaybackControllerTest, CommandsDependOnTheState) {
  // 1002 is the answer to a command that the state does not allow, here because there is no item
  // yet.
  EXPECT_EQ(command(kMsgPlaybackPlay), 1002);
  // The negative start counts as 0, so no seek comes between "prepare a" and "pause".
  post(kMsgPlaybackSetMedia, media(1, "a", -5));
  EXPECT_EQ(command(kMsgPlaybackPlay), 0);
  // Repeating a play or a stop succeeds without a second call to the player.
  EXPECT_EQ(command(kMsgPlaybackPlay), 0);
  // Clamped to the start, hence "seek 0".
  EXPECT_EQ(command(kMsgPlaybackSeek, -1), 0);
  EXPECT_EQ(command(kMsgPlaybackStop), 0);
  EXPECT_EQ(command(kMsgPlaybackStop), 0);
  EXPECT_EQ(command(kMsgPlaybackSeek), 1002);
  EXPECT_THAT(player_->takeCalls(), ElementsAre("prepare a", "pause", "play", "seek 0", "stop"));
  EXPECT_EQ(lastStatus()["playerState"], "BUFFERING");
}

TEST_F(PlaybackControllerTest, APauseOfThePlayerCountsOnlyOnceTheItemHasPlayed) {
  using enum IMediaPlayer::playstate_t;
  post(kMsgPlaybackSetMedia, media(1, "a"));
  command(kMsgPlaybackPlay);
  player_->takeCalls();

  // No PLAYING came before this pause, so the user's wish to play stands and item b starts with
  // "play".
  player_->delegate->onStatusUpdated({PAUSED}, {});
  post(kMsgPlaybackSetMedia, media(2, "b"));
  EXPECT_THAT(player_->takeCalls(3), ElementsAre("stop", "prepare b", "play"));

  player_->delegate->onStatusUpdated({PLAYING}, {});
  // This pause follows PLAYING, so it replaces the wish to play and item c starts with "pause".
  player_->delegate->onStatusUpdated({PAUSED}, {});
  post(kMsgPlaybackSetMedia, media(3, "c"));
  EXPECT_THAT(player_->takeCalls(3), ElementsAre("stop", "prepare c", "pause"));
}

TEST_F(PlaybackControllerTest, OnlyAHeldNextItemTakesOver) {
  post(kMsgPlaybackSetMedia, media(1, "a"));
  post(kMsgPlaybackSetNextMedia, media(1, "b"));
  player_->delegate->onPlaybackCompleted(true);
  post(kMsgPlaybackSetNextMedia, media(1, "c"));
  post(kMsgPlaybackCancelNextMedia);
  // The player claims a next item, but c was cancelled. The service goes by what it holds and
  // reports hasNextMedia as false.
  player_->delegate->onPlaybackCompleted(true);
  // The player's reports are handled by the service later, so they need settling like messages do.
  settle(*playback_);

  EXPECT_THAT(outbox_->takeAll(Outbox::withId(kMsgQueueNotifyMediaEnded)),
              ElementsAre(json(R"({"mediaSeqNo": 1, "hasNextMedia": true})"),
                          json(R"({"mediaSeqNo": 1, "hasNextMedia": false})")));
  EXPECT_EQ(toApps("notifyMediaChanged").back()["packet"]["mediaInfo"]["srcUrl"], "b");
  // No play command was given, so b takes over paused as a was.
  EXPECT_EQ(lastStatus()["playerState"], "PAUSED");
}

TEST_F(PlaybackControllerTest, AnExpiredStreamIsReloadedAndOtherErrorsStop) {
  post(kMsgPlaybackSetMedia, media(1, "a"));
  // The reported position is where the reload resumes, hence "seek 4000" below.
  player_->delegate->onProgressUpdated(4000, 9000);
  player_->takeCalls();
  // 403 means an expired stream: the same item is prepared again and the apps hear of no error.
  // Any other code, such as 500 below, stops the player and is reported with the code as subCode.
  player_->delegate->onPlaybackError({9, 403, "expired"});
  EXPECT_THAT(player_->takeCalls(4), ElementsAre("stop", "prepare a", "seek 4000", "pause"));
  EXPECT_THAT(toApps("notifyPlaybackError"), IsEmpty());

  player_->delegate->onPlaybackError({9, 500, "broken"});
  EXPECT_THAT(player_->takeCalls(1), ElementsAre("stop"));
  EXPECT_EQ(toApps("notifyPlaybackError").at(0)["packet"], json(R"({"command": "notifyPlaybackError",
      "errorCode": 1011, "details": {"subCode": 500, "description": "broken"}})"));
}

TEST_F(PlaybackControllerTest, AudioFormatsGoToTheSpeakerController) {
  // Seven different values, so two fields swapped on the way would show.
  player_->delegate->onAudioFormatUpdated({1, 2, 3, 4, 5, 6, 7});
  EXPECT_EQ(
      outbox_->take(Outbox::withId(kMsgSpeakerNotifyAudioFormatUpdate)),
      json(R"({"command": "notifyAudioFormatUpdated", "mediaformat": 1, "audioCodec": 2, "streamType": 3,
                     "audioChannels": 4, "audioBitPerSample": 5, "audioSamplingRate": 6, "audioBitrate": 7})"));
}

TEST_F(PlaybackControllerTest, ARefusedItemIsAnErrorThatSparesItsSuccessor) {
  {
    // Holds the service back until the end of the block, so item 2 is already waiting when item 1
    // fails.
    const auto paused = playback_->pauseHandling();
    playback_->postMessage(kMsgPlaybackSetMedia, media(1, "refused"));
    playback_->postMessage(kMsgPlaybackSetMedia, media(2, "b"));
  }
  settle(*playback_);
  EXPECT_EQ(toApps("notifyPlaybackError").at(0)["packet"]["errorCode"], 1301);
  // The stop for the failed item has to come before "prepare b"; after it, it would end the
  // successor.
  EXPECT_THAT(player_->takeCalls(), ElementsAre("prepare refused", "stop", "prepare b", "pause"));
}

TEST_F(PlaybackControllerTest, AStalePreparationErrorIsDropped) {
  post(kMsgPlaybackSetMedia, media(2, "b"));
  PlaybackEngineGeneric::Delegate& delegate = *playback_;
  // Reports a failure of item 1 while item 2 is current. Acting on it would skip the wrong item.
  delegate.onPrepareError(1, PlaybackEngineGeneric::RecoveryAction::SKIP_TO_NEXT, {});
  settle(*playback_);
  EXPECT_THAT(outbox_->takeAll(Outbox::withId(kMsgQueueNext)), IsEmpty());
}

TEST_F(PlaybackControllerTest, ServerDataDoesNotOutliveItsSession) {
  useServer();
  // Even a new session of the same app drops the server data, so the item plays from its own URL.
  // With the data kept, the answer "u" would be prepared instead.
  startSession("other");
  post(kMsgPlaybackSetMedia, media(1, "a"));
  EXPECT_THAT(player_->takeCalls(), ElementsAre("prepare a", "pause"));
}

TEST_F(PlaybackControllerTest, AFetchWithoutAUrlNeverReachesThePlayer) {
  for (const char* app_id : {"other", "zorev"}) {
    for (const auto& [name, status] : {std::pair{"missing", 404}, {"empty", 200}}) {
      startSession(app_id);
      useServer();
      // Discards the calls left by the round before and by the change of session.
      player_->takeCalls();
      post(kMsgPlaybackSetMedia, media(1, name));
      const Json error = outbox_->take(Outbox::toApps("notifyContentServerError"));
      // The subCode is the HTTP status, so an empty answer is reported as an error with 200.
      EXPECT_EQ(error["packet"]["details"]["subCode"], status);
      EXPECT_EQ(outbox_->take(Outbox::withId(kMsgQueueNotifyTokenExpired))["isNextMedia"], false);
      // The stop is the sole call: no "prepare" with an empty URL gets through.
      EXPECT_THAT(player_->takeCalls(1), ElementsAre("stop"));
    }
  }
}

TEST_F(PlaybackControllerTest, ACancelledNextItemStaysCancelled) {
  for (const char* app_id : {"other", "zorev"}) {
    startSession(app_id);
    useServer();
    player_->takeCalls();
    post(kMsgPlaybackSetMedia, media(1, "a"));
    // Waits for "prepare" and "pause", by which time the fetches for a are done and the count
    // below is steady.
    player_->takeCalls(2);
    const size_t requests = server_.requests().size();
    server_.hold(true);
    post(kMsgPlaybackSetNextMedia, media(1, "b"));
    // Makes sure that the fetch of b is under way, and held, when the cancel arrives.
    server_.waitForRequests(requests + 1);
    post(kMsgPlaybackCancelNextMedia);
    server_.hold(false);
    post(kMsgNotifySessionState, Json::Object{{"state", 0}});
    // The cancel clears the player's next item with an empty URL, and the session's end stops it.
    // A late answer for b would add "next u".
    EXPECT_THAT(player_->takeCalls(), ElementsAre("next ", "stop"));
  }
}

TEST_F(PlaybackControllerTest, AStreamingTokenIsKeptOnlyForTheAppTokenItCameFrom) {
  startSession("zorev");
  int seq_no = 0;
  for (const char* authorization : {"Bearer one", "Bearer one", "Bearer two"}) {
    useServer(authorization);
    post(kMsgPlaybackSetMedia, media(++seq_no, "a/b"));
    // Later items replace a current one, so their calls begin with an extra "stop".
    player_->takeCalls(seq_no == 1 ? 2 : 3);
  }
  const auto requests = server_.requests();
  // The first round asks for a token and a track, the second reuses the token and asks for a
  // track, and the third has a new app token and asks for both: 2 + 1 + 2.
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_EQ(requests[0].body, "access_token=one&client_id=client&scope=r%20w");
  // The slash in the id is escaped, so "a/b" stays one segment of the path.
  EXPECT_EQ(requests[2].line,
            "GET /tracks/a%2Fb/playbackinfopostpaywall"
            "?assetpresentation=FULL&audioquality=HIGH&playbackmode=STREAM");
  // The track is asked for with the token from the /token answer, not with the app's.
  EXPECT_THAT(requests[2].headers, testing::HasSubstr("authorization: Bearer streaming\r\n"));
  EXPECT_EQ(requests[3].body, "access_token=two&client_id=client&scope=r%20w");
  EXPECT_EQ(requests[4].connection, 1);
}

}  // namespace
}  // namespace test
}  // namespace quarn
