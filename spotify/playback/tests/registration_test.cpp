// What the device tells the service apart from the playback state.

#include "spotify/core/errors.h"
#include "spotify/playback/protocol/control_messages.h"
#include "spotify/playback/report/tsv.h"
#include "spotify/playback/tests/playback_test.h"

namespace orvik::spotify {
namespace {

using enum CoreEventKind;
using Registration = PlaybackTest;
using Volume = PlaybackTest;
using TrackReports = PlaybackTest;

TEST_F(Registration, APassingErrorIsRetriedAndAPermanentOneLogsOut) {
  Connect();
  // 503 passes, so the device registers again within a second. 403 does not, and 20 s bring no
  // further attempt.
  Answer(Next("/v1/devices"), HermesStatusError(503));
  EXPECT_TRUE(requests.empty());
  Wait(999);
  Answer(Next("/v1/devices"), HermesStatusError(403));
  EXPECT_EQ(Count(LOGOUT_REQUESTED), 1u);
  EXPECT_EQ(Count(LOGGING_OUT), 1u);
  Wait(20000);
  EXPECT_TRUE(requests.empty());
}

TEST_F(Registration, AChangeIsAPutAndAReconnectAPostWithTheBlob) {
  DevicesResponse answer;
  answer.registration_blob.assign(AsBytes("blob"));
  LogIn(answer);
  Raise(VOLUME_STEPS, 16);
  EXPECT_TRUE(requests.empty());

  Raise(CONNECT_NAME, 0, std::string("Kitchen"));
  // The PUT with the name is still open, so the group change is held back until its answer.
  Raise(GROUP_STATE, 1);
  EXPECT_EQ(Next<DevicesRequest>("/devices/device").name.view(), "Kitchen");
  EXPECT_EQ(last_taken().method, HERMES_PUT);
  EXPECT_TRUE(requests.empty());
  Answer(last_taken(), 0);
  EXPECT_TRUE(Next<DevicesRequest>("/devices/device").is_group);
  Answer(last_taken(), kErrPeerClosed);

  Raise(CONNECTION_STATE_CHANGED, 1);
  Connect();
  // The blob given at login comes back in the POST, and the second login counts as RELOGIN, not as
  // LOGGED_IN.
  EXPECT_EQ(AsText(Next<DevicesRequest>("/v1/devices").registration_blob), "blob");
  Answer(last_taken(), 0, Encoded(answer));
  EXPECT_EQ(Count(LOGGED_IN), 1u);
  EXPECT_EQ(Count(RELOGIN), 1u);
}

TEST_F(Registration, TheStateIsRefreshedAfterAnHourLessTheJitter) {
  LogIn({.state_refresh_interval_s = 1000});
  // The 1000 s from the service do not shorten the hour. Jitter takes up to 750 s off the first
  // refresh: nothing goes out before 2850 s, and then up to 76 steps of 10 s reach past 3600 s.
  Wait((3600 - 750) * 1000 - 1);
  EXPECT_TRUE(requests.empty());
  for (int step = 0; step <= 75 && requests.empty(); ++step) Wait(10000);
  EXPECT_EQ(Next<StateRequest>("/state").reason, UpdateReason::kPeriodic);
  // The next hour runs in full, from the refresh that has just gone out.
  Wait(3600 * 1000 - 1);
  EXPECT_TRUE(requests.empty());
  Wait(1);
  Next("/state");
}

TEST_F(Registration, AQueueRequestWaitsForOpenStateUpdatesOnly) {
  LogIn();
  // The refused update never goes out, so nothing is open and the queue request below is sent at
  // once.
  refusal = kErrSendBufferFull;
  Push("ping");
  refusal = 0;
  Raise(QUEUE_URI, 0, std::string("first"));
  EXPECT_EQ(Next<AddToQueueCommand>("/queue").uri.view(), "first");

  Push("ping");
  Raise(QUEUE_URI, 0, std::string("second"));
  Raise(QUEUE_URI, 0, std::string("third"));
  const Request update = Next("/state");
  EXPECT_TRUE(requests.empty());
  // Even a failed answer closes the update. The URI that goes out then is the third, not the
  // second, which was waiting before it.
  Answer(update, kErrTimeout);
  EXPECT_EQ(Next<AddToQueueCommand>("/queue").uri.view(), "third");
}

TEST_F(Registration, ARefusedPlayRequestFailsTheContext) {
  LogIn();
  // No answer can come to a refused request, so the failure is raised at once, along with a pause.
  refusal = kErrRateLimited;
  const PlayRequest request{.uri = FixedText<512>("spotify:album:a")};
  Raise(PLAY_URI, 0, &request);
  EXPECT_EQ(Count(CONTEXT_FAILED), 1u);
  EXPECT_EQ(Count(PAUSE), 1u);
}

TEST_F(Volume, OfABurstTheFirstGoesAtOnceAndTheLastLater) {
  LogIn({.next_message_id = 40});
  for (int volume = 1; volume <= 10; ++volume) Raise(SET_VOLUME, volume);
  Wait(499);
  EXPECT_EQ(Next<VolumeRequest>("/volume").volume, 1u);
  EXPECT_TRUE(requests.empty());
  Wait(1);
  const auto last = Next<VolumeRequest>("/volume");
  EXPECT_EQ(last.volume, 10u);
  // Ids are taken when a request goes out: volume 1 had 40 and volume 10 gets 41, and the values
  // in between use none.
  EXPECT_EQ(last.message_id, 41u);
}

TEST_F(Volume, AWaitingValueNeverFollowsANewerOne) {
  LogIn();
  Raise(SET_VOLUME, 1);
  Raise(SET_VOLUME, 2);
  Wait(300);
  // 3 takes the place of the waiting 2, which is then not sent.
  Raise(SET_VOLUME, 3);
  Wait(2000);
  Next("/volume");
  EXPECT_EQ(Next<VolumeRequest>("/volume").volume, 3u);
  EXPECT_TRUE(requests.empty());
}

TEST_F(Volume, TheSixthWaitsForAnyAnswer) {
  LogIn();
  for (int volume = 1; volume <= 6; ++volume) {
    Raise(SET_VOLUME, volume);
    Wait(1000);
  }
  // Five requests may be unanswered at a time, so the sixth value is held back.
  EXPECT_EQ(requests.size(), 5u);
  Answer(Next("/volume"), kErrTimeout);
  // The timeout frees a place: four are left in the queue, and the sixth value makes five again.
  Wait(500);
  EXPECT_EQ(requests.size(), 5u);
}

TEST_F(TrackReports, GoOutInOrderUntilTakenAndAFourthIsLost) {
  TsvStore store(request_function());
  store.tsv_new_series();
  // An ad is accepted but not stored: it uses neither one of the three places nor a sequence
  // number.
  EXPECT_TRUE(store.tsv_report_track("spotify:ad:x", 1, "id", ""));
  for (const char* track : {"a", "b", "c"}) EXPECT_TRUE(store.tsv_report_track(track, 1, "id", ""));
  EXPECT_FALSE(store.tsv_report_track("d", 1, "id", ""));

  // One report is out at a time, and the same one is tried again. The delay doubles from 1 s up to
  // a ceiling of 16 s.
  for (const uint64_t delay_ms : {1000, 2000, 4000, 8000, 16000, 16000}) {
    Answer(Next("/tsv"), kErrTimeout);
    Wait(delay_ms - 1);
    EXPECT_TRUE(requests.empty());
    Wait(1);
  }
  for (uint64_t sequence = 0; sequence < 3; ++sequence) {
    const auto report = Next<TsvReport>("/tsv");
    EXPECT_EQ(report.sequence, sequence);
    EXPECT_EQ(report.play_track.view(), std::string(1, 'a' + sequence));
    EXPECT_EQ(report.series_id.size(), 16u);
    Answer(last_taken(), 0);
  }
  EXPECT_TRUE(requests.empty());
}

}  // namespace
}  // namespace orvik::spotify
