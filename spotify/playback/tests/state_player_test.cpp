// State machines from the service, through track playback and media output, to the events for the streamer.

#include "spotify/core/api_callbacks.h"
#include "spotify/playback/output/track_pipeline.h"
#include "spotify/playback/tests/playback_test.h"

namespace orvik::spotify {
namespace {

using enum CoreEventKind;
using Ids = std::vector<std::string>;

// States "s0", "s1" and so on, in a row, each with a track of its own.
ReplaceStateCommand Album(int tracks) {
  ReplaceStateCommand command;
  command.first_state.state_index = 0;
  StateMachine& machine = command.state_machine;
  machine.state_machine_id = "machine";
  for (int i = 0; i < tracks; ++i) {
    TrackInfo& track = *machine.tracks.append();
    track.duration_ms = 200000;
    track.files.push_back({.file_id = {static_cast<uint8_t>(i + 1)}, .format = MediaFormat::kFlac});
    PlaybackState& state = *machine.states.append();
    state.state_id = "s" + std::to_string(i);
    state.track_idx = i;
    // The first state gets -1 here and the last keeps the defaults for next and advance, so the
    // row ends on both sides. With 0 tracks the machine is empty.
    state.transitions.prev.state_index = i - 1;
    if (i + 1 < tracks) state.transitions.next.state_index = state.transitions.advance.state_index = i + 1;
  }
  return command;
}

// The machine id is the one that Album gives, so these references match its states.
StateRef Ref(const char* state, bool paused = false) {
  return {FixedText<50>("machine"), StateId(state), paused};
}

class StatePlayerTest : public PlaybackTest {
 protected:
  // The callbacks play the integration: they accept all data and report `position_ms_`, which a
  // seek sets. The position does not run with the clock, so a test moves it by hand.
  StatePlayerTest() {
    static constexpr SpStreamCallbacks kIntegration{
        .on_start = [](uint32_t, int32_t, uint32_t, uint32_t, void*) {},
        .on_data = [](uint32_t, const uint8_t*, size_t length, uint32_t, void*) { return length; },
        .on_end = [](uint32_t, void*) {},
        .on_pos = [](uint32_t, void* self) { return static_cast<StatePlayerTest*>(self)->position_ms_; },
        .on_seek = [](uint32_t, uint32_t ms,
                      void* self) { static_cast<StatePlayerTest*>(self)->position_ms_ = ms; },
        .on_flush =
            [](uint32_t* id, void* self) {
              *id = track_get_id(pipeline_playing_track());
              return static_cast<StatePlayerTest*>(self)->position_ms_;
            }};
    cb_register_stream(&kIntegration, this);
    cbuf_init(core_compressed_audio_buffer(), buffer_);
    // Comes last, when the callbacks and the buffer are in place.
    LogIn();
  }
  ~StatePlayerTest() override { cb_registry_clear(); }

  void Replace(const ReplaceStateCommand& command) { Push("replace_state", Encoded(command)); }

  // Answers the latest update with a machine in which the device's state has the given index.
  void AnswerWith(const ReplaceStateCommand& command, int index) {
    while (requests.size() > 1) requests.pop_front();
    // The reference is sent back as it came, so the answer counts as meant for the state in that
    // update.
    const StateRef reference = Next<StateRequest>("/state").state_ref;
    Answer(last_taken(), 0,
           Encoded(StateResponse{command.state_machine, {index, reference.paused}, reference}));
  }

  void StartDownload(const PipelineTrack* track) {
    // The id is read first, as the track may have left the pipeline once events are handled.
    const int64_t id = track->id;
    cbuf_write(core_compressed_audio_buffer(), Bytes(10));
    // The size is that of the bytes just written, so nothing of the file is missing when
    // STREAM_FINISHED follows.
    Raise(FILE_SIZE, 10, id);
    Raise(STREAM_STARTED, 0, id);
  }
  void Download(const PipelineTrack* track) {
    StartDownload(track);
    Raise(STREAM_FINISHED, 0, int64_t{track->id});
  }
  void Fail(const PipelineTrack* track) { Raise(STREAM_FAILED, -1, int64_t{track->id}); }
  void FinishPlaying() {
    // Lets media output run once more before the track is reported as finished.
    Wait(1);
    Raise(NOTIFY_INTEGRATION_FINISHED_TRACK, position_ms_, int64_t{pipeline_playing_track()->id});
  }

  // The states for which an event of that kind was raised.
  Ids Loaded(CoreEventKind kind) const {
    Ids ids;
    for (const CoreEvent& event : events) {
      if (event.kind == kind) ids.emplace_back(event.get<TrackInfoPtr>()->playback_id.view());
    }
    return ids;
  }

  uint32_t position_ms_ = 0;
  std::array<uint8_t, 64> buffer_{};
};

TEST_F(StatePlayerTest, ThePrefetchedTrackIsTakenOverWithoutARestart) {
  Replace(Album(3));
  Download(pipeline_playing_track());
  Download(pipeline_upcoming_track());
  FinishPlaying();
  // s1 has no PLAY_FILE: it goes from prefetched to playing, and then s2 is loaded as the next
  // one.
  EXPECT_EQ(Loaded(PLAY_FILE), Ids{"s0"});
  EXPECT_EQ(Loaded(LOAD_NEXT_FILE), (Ids{"s1", "s2"}));
  EXPECT_EQ(Next<StateRequest>("/state").reason, UpdateReason::kNewStateMachine);
  const auto update = Next<StateRequest>("/state");
  EXPECT_EQ(update.reason, UpdateReason::kTransition);
  EXPECT_EQ(update.state_ref.state_id.view(), "s1");
}

TEST_F(StatePlayerTest, TracksWithNothingToPlayAreSkippedAndNotReplacedByTheirSuccessors) {
  ReplaceStateCommand album = Album(5);
  // Index 20 is past the five tracks, AAC is not among the formats of the bench, and track 3 has
  // no file. That leaves s1 and s4, and s4 is started with PLAY_FILE instead of being prefetched.
  album.state_machine.states[0].track_idx = 20;
  album.state_machine.tracks[2].files[0].format = MediaFormat::kMp4AacLc;
  album.state_machine.tracks[3].files.clear();
  album.seek_to = 5000;
  Replace(album);
  Download(pipeline_playing_track());
  FinishPlaying();
  EXPECT_EQ(Loaded(PLAY_FILE), (Ids{"s1", "s4"}));
  EXPECT_EQ(shared->current_state_id.view(), "s4");
}

TEST_F(StatePlayerTest, ALateAdvancePlaysWithTheAnswerAfterIt) {
  Replace(Album(1));
  Download(pipeline_playing_track());
  FinishPlaying();
  // s0 had no successor until now. This answer moves the device on to s1, but the file is not
  // played until the update about s1 has been answered too.
  AnswerWith(Album(2), 0);
  EXPECT_EQ(shared->current_state_id.view(), "s1");
  EXPECT_EQ(Loaded(PLAY_FILE), Ids{"s0"});
  AnswerWith(Album(2), 1);
  EXPECT_EQ(Loaded(PLAY_FILE), (Ids{"s0", "s1"}));
}

TEST_F(StatePlayerTest, AnAnswerStartsNoPrefetchWhileTheCurrentTrackIsDownloadedAgain) {
  Replace(Album(1));
  Download(pipeline_playing_track());
  // The download goes back to byte 4 of 10. The current track is incomplete again, so s1, which is
  // new in the answer, has to wait.
  Raise(SET_DOWNLOAD_POSITION, 4);
  AnswerWith(Album(2), 0);
  EXPECT_EQ(Loaded(LOAD_NEXT_FILE), Ids{});
}

TEST_F(StatePlayerTest, AFailedPrefetchIsNotRepeatedOnTopOfItsRemains) {
  Replace(Album(3));
  Download(pipeline_playing_track());
  StartDownload(pipeline_upcoming_track());
  // What was downloaded of s1 is still in the buffer, so loading it again would put the file
  // behind its own remains. The track is skipped instead, and s2 follows s0.
  Fail(pipeline_upcoming_track());
  AnswerWith(Album(3), 0);
  EXPECT_EQ(Loaded(LOAD_NEXT_FILE), Ids{"s1"});
  FinishPlaying();
  EXPECT_EQ(pipeline_playing_track()->playback_id.view(), "s2");
}

TEST_F(StatePlayerTest, AnswersForAnotherStateChangeNothing) {
  Replace(Album(2));
  const Request update = Next("/state");
  const StateMachine other = Album(4).state_machine;
  // The update was about s0, not paused. In turn, the answers refer to s1, place the device at s1,
  // say paused, or point past the four states. Had one been applied, the machine would have four
  // states instead of two.
  for (const StateResponse& answer :
       {StateResponse{other, {0}, Ref("s1")}, StateResponse{other, {1}, Ref("s0")},
        StateResponse{other, {0, true}, Ref("s0")}, StateResponse{other, {4}, Ref("s0")}}) {
    Answer(update, 0, Encoded(answer));
    EXPECT_EQ(shared->machine->states.size(), 2u);
  }
}

TEST_F(StatePlayerTest, AnExternalUrlFallsBackToAFileOnce) {
  ReplaceStateCommand album = Album(2);
  album.state_machine.tracks[0].external_url = "http://elsewhere/";
  Replace(album);
  EXPECT_TRUE(pipeline_playing_track()->external);
  // The first failure replays s0 from its file. The answer brings the URL back, yet the second
  // failure moves on to s1 and does not try the URL again.
  Fail(pipeline_playing_track());
  EXPECT_FALSE(pipeline_playing_track()->external);
  AnswerWith(album, 0);
  Fail(pipeline_playing_track());
  EXPECT_EQ(Loaded(PLAY_FILE), (Ids{"s0", "s0", "s1"}));
}

TEST_F(StatePlayerTest, AnotherQualityReplaysTheTrackFromWhereItIs) {
  ReplaceStateCommand album = Album(1);
  auto& files = album.state_machine.tracks[0].files;
  files[0].quality_class = 5;
  files.push_back({.file_id = {99}, .format = MediaFormat::kMp3, .quality_class = 2});
  Replace(album);
  StartDownload(pipeline_playing_track());
  position_ms_ = 7000;
  // 3 keeps the FLAC file of class 5, while 1 below changes to the MP3 file of class 2.
  Raise(REQUEST_BITRATE, 3);
  EXPECT_EQ(pipeline_playing_track()->format, MediaFormat::kFlac);

  Raise(REQUEST_BITRATE, 1);
  // The new stream starts at 0, and media output then seeks to 7000 through `on_seek`. The 7000 ms
  // already played carry over to the new track.
  position_ms_ = 0;
  StartDownload(pipeline_playing_track());
  Wait(1);
  EXPECT_EQ(pipeline_playing_track()->format, MediaFormat::kMp3);
  EXPECT_EQ(pipeline_playing_track()->ms_played, 7000u);
  EXPECT_EQ(position_ms_, 7000u);
}

TEST_F(StatePlayerTest, NewCapabilitiesReplayTheTrackOnlyWhenItsFormatIsLost) {
  ReplaceStateCommand album = Album(1);
  album.state_machine.tracks[0].files.push_back({.file_id = {9}, .format = MediaFormat::kMp3});
  Replace(album);
  // Bit 6 is FLAC and bit 2 is MP3, and the 70 of the bench has both: 64 + 4 + 2. Losing MP3
  // changes nothing while FLAC is playing; losing FLAC forces a replay.
  const DeviceCapabilities only_flac{.format_sets = {1 << 6}};
  Raise(UPDATE_CAPABILITIES, 0, &only_flac);
  EXPECT_EQ(Loaded(PLAY_FILE), Ids{"s0"});
  const DeviceCapabilities only_mp3{.format_sets = {1 << 2}};
  Raise(UPDATE_CAPABILITIES, 0, &only_mp3);
  EXPECT_EQ(pipeline_playing_track()->format, MediaFormat::kMp3);
}

TEST_F(StatePlayerTest, WithRedeliveryAResumeStartsANewStream) {
  Raise(REDELIVER_AUDIO_AT_RESUME, 1);
  ReplaceStateCommand album = Album(1);
  Replace(album);
  StartDownload(pipeline_playing_track());
  const uint32_t first_id = pipeline_playing_track()->id;
  position_ms_ = 7000;
  Raise(PAUSE);
  // The reference has to say paused, as the device is by now; one that differs makes the command a
  // conflict.
  album.previous_ref = Ref("s0", true);
  Replace(album);
  // The new stream starts at 0 and is moved to where the pause left the old one.
  position_ms_ = 0;
  StartDownload(pipeline_playing_track());
  Wait(1);
  EXPECT_NE(pipeline_playing_track()->id, first_id);
  EXPECT_EQ(position_ms_, 7000u);
}

TEST_F(StatePlayerTest, PeriodicUpdatesFollowTheTimePlayed) {
  ReplaceStateCommand album = Album(1);
  album.state_machine.tracks[0].periodic_update_time_ms = 5000;
  Replace(album);
  StartDownload(pipeline_playing_track());
  requests.clear();
  // Position and clock move together here, as they would in real playback.
  while (position_ms_ < 62000) {
    position_ms_ += 500;
    Wait(500);
  }
  for (const int counter : {1, 2, 3}) {
    const auto update = Next<StateRequest>("/state");
    EXPECT_EQ(update.periodic_update_counter, counter);
    // The 5000 ms asked for do not set the pace: updates come at 30, 45 and 60 s, and the loop
    // ends at 62 s, before another is due.
    EXPECT_NEAR(update.status.position_ms, 15000 + 15000 * counter, 1000);
  }
  EXPECT_TRUE(requests.empty());
}

TEST_F(StatePlayerTest, APositionThatGoesBackFailsTheTrack) {
  Replace(Album(2));
  StartDownload(pipeline_playing_track());
  position_ms_ = 5000;
  Raise(UPDATE_PLAYBACK_POS);
  // One millisecond back is enough. The event is pumped without `core_run`, so the count is taken
  // before the client goes on.
  position_ms_ = 4999;
  core_raise_event(UPDATE_PLAYBACK_POS);
  core_pump();
  EXPECT_GE(Count(TRACK_FAILED), 1u);
}

TEST_F(StatePlayerTest, AStopCommandLeavesNothing) {
  Replace(Album(2));
  requests.clear();
  ReplaceStateCommand stop = Album(0);
  stop.previous_ref = Ref("s0");
  // A command with no state to play or observe is a stop. Its previous reference still names the
  // state that the device is in.
  stop.first_state = {};
  Replace(stop);
  const auto update = Next<StateRequest>("/state");
  EXPECT_EQ(update.reason, UpdateReason::kStopped);
  EXPECT_TRUE(update.state_ref.state_id.empty());
  EXPECT_TRUE(requests.empty() && pipeline_is_empty() && !shared->state);
  EXPECT_EQ(Count(INACTIVE), 1u);
}

TEST_F(StatePlayerTest, AnObservedPositionRunsToTheEndOfTheTrack) {
  Replace(Album(2));
  ReplaceStateCommand observe = Album(2);
  // The command is obeyed although its reference names a machine that the device does not have.
  observe.previous_ref = {FixedText<50>("another machine"), StateId("s0")};
  observe.first_state = {};
  observe.observe_state.state_index = 1;
  observe.seek_to = 190000;
  events.clear();
  Push("stop_and_observe", Encoded(observe));
  EXPECT_TRUE(pipeline_is_empty());
  EXPECT_EQ(shared->current_state_id.view(), "s1");

  const auto published = std::find_if(
      events.begin(), events.end(), [](const CoreEvent& event) { return event.kind == CURRENT_POS_POINTER; });
  ASSERT_NE(published, events.end());
  // The value behind the pointer runs on with the clock: 190000 + 4000 = 194000. After 20 s more
  // it stops at the duration, 200000, instead of 214000.
  const uint32_t* position_ms = published->get<uint32_t*>();
  Wait(4000);
  EXPECT_EQ(*position_ms, 194000u);
  Wait(20000);
  EXPECT_EQ(*position_ms, 200000u);
}

TEST_F(StatePlayerTest, ConflictsGatherWhileOneIsOpenAndTheAnswerIsAppliedInOrder) {
  Replace(Album(3));
  requests.clear();
  ReplaceStateCommand stale = Album(3);
  stale.previous_ref = Ref("s0", true);
  // The reference says paused while the device is playing, so these commands are conflicts. The
  // one for s1 goes out alone and the other three share a request. Neither -1 nor 7 is a state of
  // this machine, so their references have an empty id.
  for (const int index : {1, 2, -1, 7}) {
    stale.first_state.state_index = index;
    Replace(stale);
  }
  EXPECT_EQ(Next<StateConflictRequest>("/state_conflict").rejected_refs.size(), 1u);
  const auto second = Next<StateConflictRequest>("/state_conflict");
  ASSERT_EQ(second.rejected_refs.size(), 3u);
  EXPECT_EQ(second.rejected_refs[0].state_id.view(), "s2");
  EXPECT_TRUE(second.rejected_refs[1].state_id.empty() && second.rejected_refs[2].state_id.empty());

  const auto answer = std::make_unique<StateConflictResponse>();
  // The second command builds on s2, where the first one leads, so it fits only when they are
  // applied in order. Both start at s2, yet the file is played once.
  for (const char* previous : {"s0", "s2"}) {
    ReplaceStateCommand& command = *answer->commands.append() = Album(3);
    command.previous_ref = Ref(previous);
    command.first_state.state_index = 2;
  }
  Answer(last_taken(), 0, Encoded(*answer));
  // The first command is reported as an intermediate one; the last reports the machine that stays.
  EXPECT_EQ(Next<StateRequest>("/state").reason, UpdateReason::kIntermediateCommand);
  EXPECT_EQ(Next<StateRequest>("/state").reason, UpdateReason::kNewStateMachine);
  EXPECT_EQ(Loaded(PLAY_FILE), (Ids{"s0", "s2"}));
}

}  // namespace
}  // namespace orvik::spotify
