/*
 * Feeds TrackRecorder the events of a playback and reads the batches of JSON events that it would
 * send. Time stands still unless a test moves now_, so positions and timestamps can be worked out
 * exactly. The send callback stores a batch and returns its number, counted from 1, and a test
 * reports that batch's outcome through handleSentEvents(). Until then later events wait, apart
 * from those that sendWaitingBatch() sends at the end of a session.
 */
#include "zorev/playback/events/track_recorder.h"

#include <gmock/gmock.h>

#include "zorev/tests/support/outbox.h"

namespace quarn::test {
namespace {

using testing::ElementsAre;
using enum IMediaPlayer::playstate_t;

class TrackRecorderTest : public testing::Test {
 protected:
  // Leaves track 1 playing from position 0 of 60 seconds at time 1000.
  void startPlaying() {
    recorder_.prepare(track("1"), /*implicit=*/false);
    recorder_.onFetchSucceeded({.trackId = "1"});
    recorder_.play(/*from_prepared=*/true);
    recorder_.onStatusUpdated(PLAYING);
    recorder_.onProgressUpdated(0, 60000);
  }

  static TrackDescription track(const std::string& id) { return {"42", "token", {.id = id}}; }

  // Needs at least one batch.
  std::vector<std::string> namesInLastBatch() const {
    std::vector<std::string> names;
    for (const Json& event : batches_.back()["events"].asArray()) names.push_back(event["name"].asString());
    return names;
  }

  // Gives the first event of that name, or an empty Json if there is none.
  Json payloadInLastBatch(const std::string& name) const {
    for (const Json& event : batches_.back()["events"].asArray()) {
      if (event["name"].asString() == name) return event["payload"];
    }
    return {};
  }

  // This and batches_ are declared before recorder_, whose callbacks use them, so they outlive it.
  Timestamp now_ = 1000;
  std::vector<Json> batches_;
  TrackRecorder recorder_{ZorevEventHandler("client", "model", "https://events"),
                          [this](const auto& task) {
                            batches_.push_back(json(task->getRequest().body));
                            return static_cast<ZorevEventHandler::SendId>(batches_.size());
                          },
                          [this] {
                            // Wall clock and steady clock both follow now_, so timestamps and
                            // estimated positions agree.
                            const ProgressEstimator::TimePoint steady{std::chrono::milliseconds(now_)};
                            return TrackRecorder::Moment{now_, steady};
                          }};
};

TEST_F(TrackRecorderTest, RecordsSeeksAndStalls) {
  startPlaying();
  now_ = 2500;
  // 1500 ms after the start the position is estimated as 1.5 s. Nothing explains the stall, so it
  // is UNEXPECTED and lasts until PLAYING at 3000.
  recorder_.onStatusUpdated(BUFFERING);
  now_ = 3000;
  recorder_.onStatusUpdated(PLAYING);
  recorder_.seekTo(recorder_.estimatedPosition(), 10000);
  recorder_.onProgressUpdated(10000, 60000);
  now_ = 4500;
  // The first stall after a seek is put down to it. The position is 10 s plus the 1.5 s played
  // since 3000.
  recorder_.onStatusUpdated(BUFFERING);
  now_ = 5000;
  // Closes the open stall and fixes the end reason, which the stop() after it does not change.
  recorder_.onPlaybackError();
  recorder_.stop();

  const Json statistics = payloadInLastBatch("playback_statistics");
  EXPECT_EQ(statistics["endReason"], "ERROR");
  EXPECT_EQ(statistics["actualStartTimestamp"], 3000);
  EXPECT_EQ(statistics["stalls"], json(R"([
      {"reason": "UNEXPECTED", "assetPosition": 1.5, "startTimestamp": 2500, "endTimestamp": 3000},
      {"reason": "SEEK", "assetPosition": 11.5, "startTimestamp": 4500, "endTimestamp": 5000}])"));
  EXPECT_EQ(payloadInLastBatch("playback_session")["actions"], json(R"([
      {"actionType": "PLAYBACK_STOP", "assetPosition": 1.5, "timestamp": 3000},
      {"actionType": "PLAYBACK_START", "assetPosition": 10, "timestamp": 3000}])"));
  // This is the position reached; only 3000 ms were really played.
  EXPECT_EQ(payloadInLastBatch("progress")["playback"]["playedMS"], 11500);
}

TEST_F(TrackRecorderTest, ATrackIsFinishedOnce) {
  startPlaying();
  recorder_.onPlaybackCompleted(/*has_next=*/false);
  recorder_.stop();
  ASSERT_EQ(batches_.size(), 1u);
  EXPECT_THAT(namesInLastBatch(),
              ElementsAre("streaming_session_start", "playback_info_fetch", "streaming_session_end",
                          "playback_statistics", "playback_session", "progress"));
  // Completion counts as the full length, though the last reported position was 0.
  EXPECT_EQ(payloadInLastBatch("progress")["playback"]["playedMS"], 60000);
}

TEST_F(TrackRecorderTest, TheNextTrackStartsWhenTheLastOneEnds) {
  startPlaying();
  recorder_.prepareNext(track("2"));
  recorder_.onFetchSucceeded({.trackId = "2"});
  now_ = 7000;
  recorder_.onPlaybackCompleted(/*has_next=*/true);
  EXPECT_EQ(payloadInLastBatch("playback_session")["actualProductId"], "1");
  // Batch 1 must be settled first, or the events of track 2 would go on waiting.
  recorder_.handleSentEvents(1, true);
  recorder_.stop();
  EXPECT_EQ(payloadInLastBatch("playback_session")["actualProductId"], "2");
  // Track 2 starts at the moment track 1 completed, without a play() of its own.
  EXPECT_EQ(payloadInLastBatch("playback_session")["startTimestamp"], 7000);
  EXPECT_EQ(payloadInLastBatch("playback_statistics")["endReason"], "OTHER");
}

TEST_F(TrackRecorderTest, OneBatchIsInFlightAndARefusedOneGoesOutAgain) {
  startPlaying();
  recorder_.onStatusUpdated(PAUSED);
  now_ = 2000;
  recorder_.onStatusUpdated(PAUSED);
  // The second progress event waits behind batch 1, which is still in flight.
  EXPECT_EQ(batches_.size(), 1u);

  // The refusal lets the events that waited go, behind those of the refused batch.
  recorder_.handleSentEvents(1, false);
  ASSERT_EQ(batches_.size(), 2u);
  EXPECT_THAT(namesInLastBatch(),
              ElementsAre("streaming_session_start", "playback_info_fetch", "progress", "progress"));
  const Json first = batches_.front()["events"].asArray().front();
  const Json again = batches_.back()["events"].asArray().front();
  EXPECT_EQ(again["ts"], 1000);
  // An event sent again keeps its time but gets a new uuid.
  EXPECT_NE(again["uuid"], first["uuid"]);
  EXPECT_EQ(again["user"], json(R"({"id": 42, "clientId": 0, "accessToken": "token"})"));

  recorder_.handleSentEvents(2, true);
  // Nothing was waiting, so a success sends no empty batch.
  EXPECT_EQ(batches_.size(), 2u);
  now_ = 9000;
  recorder_.onStatusUpdated(PAUSED);
  EXPECT_THAT(namesInLastBatch(), ElementsAre("progress"));
}

TEST_F(TrackRecorderTest, AtTheEndOfASessionTheWaitingBatchGoesBesideTheOneInFlight) {
  startPlaying();
  recorder_.onStatusUpdated(PAUSED);
  // With no events waiting this sends nothing.
  recorder_.sendWaitingBatch();
  EXPECT_EQ(batches_.size(), 1u);

  now_ = 2000;
  recorder_.onStatusUpdated(PAUSED);
  // Goes out although batch 1 has no outcome yet.
  recorder_.sendWaitingBatch();
  ASSERT_EQ(batches_.size(), 2u);
  EXPECT_THAT(namesInLastBatch(), ElementsAre("progress"));
  // The older batch's outcome sends nothing more.
  recorder_.handleSentEvents(1, false);
  EXPECT_EQ(batches_.size(), 2u);
}

}  // namespace
}  // namespace quarn::test
