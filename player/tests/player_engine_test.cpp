/*
 * Drives the engine with made-up mixer events and checks the queue step, the playback state and
 * the order of events that observers hear. The fixture queues a and b, starts a and then clears
 * the recorder, so a test sees only what it causes itself. Report sends an event in the name of
 * the decoder playing at that moment; an event from an earlier decoder needs its id saved
 * beforehand.
 */
#include "player/core/player_engine.h"

#include <gmock/gmock.h>

namespace orvik {
namespace {

using Type = PlayerEventType;
using testing::ElementsAre;

// The string returned from Notify supplies the published id: published_id:/a turns up as /a in the
// metadata, and Insert returns /x for x.
struct Recorder : OVKPlayerObserver {
  std::optional<std::string> Notify(const Event& event) override {
    types.push_back(event.type);
    return "published_id:/" + event.playable->uri;
  }
  std::vector<Type> types;
};

// The engine runs real null decoders, but hears only the events that the test makes up.
class PlayerEngineTest : public testing::Test {
 protected:
  // GoogleTest runs this once before the first test of the suite, and so before the first engine
  // is built.
  static void SetUpTestSuite() { Mixer::InitClass(); }

  PlayerEngineTest() {
    engine.observers().Add(recorder);
    engine.SetAutoNext(OVKAutoNext::Linear);
    for (const char* uri : {"a", "b"}) {
      engine.Insert(ListPosition{engine.queue().size()}, false,
                    {.uri = uri, .kind = OVKPlayableKind::NullPlayback});
    }
    EXPECT_TRUE(engine.StartAtQueuePosition());
    recorder->types.clear();
  }

  void Report(const PlayerEvent& event) {
    // The id is looked up on each call, so after an EOS that moves on, the next Report already
    // speaks for the successor.
    engine.ProcessMixerEvent(engine.decoders().playing_decoder_id(), event);
  }
  OVKPlayable& Queued(int position) { return *engine.queue().At(ListPosition{position}); }
  // The playing decoder fails before any sound, and nothing follows its end.
  void ExpectAFailureToEndInIdle() {
    recorder->types.clear();
    Report({.type = Type::Error});
    EXPECT_EQ(engine.playback_state(), OVKPlaybackState::Idle);
    EXPECT_THAT(recorder->types, ElementsAre(Type::Error, Type::EOS));
  }

  const std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
  PlayerEngine engine{"", {}};
};

TEST_F(PlayerEngineTest, GoesOnAtTheEndOfAPlayableAndIdlesAtTheEndOfTheQueue) {
  const DecoderId first = engine.decoders().playing_decoder_id();
  Report({.type = Type::EOS});
  // The first decoder has already been replaced. If its second EOS counted, it would end b as well
  // and the step would not stay at 1.
  engine.ProcessMixerEvent(first, {.type = Type::EOS});
  engine.ProcessMixerEvent(kNoDecoder, {.type = Type::EOS});
  EXPECT_EQ(engine.queue().step(), Step{1});
  EXPECT_EQ(engine.playback_state(), OVKPlaybackState::Playing);

  Report({.type = Type::EOS});
  EXPECT_EQ(engine.playback_state(), OVKPlaybackState::Idle);
  EXPECT_THAT(recorder->types, ElementsAre(Type::EOS, Type::QueuePosition, Type::EOS));
}

TEST_F(PlayerEngineTest, LateEventsOfAStoppedDecoderChangeNothing) {
  engine.Stop();
  Report({.type = Type::Metadata, .metadata = OVKPlayableMetadata{.track_name = "late"}});
  Report({.type = Type::EOS});
  Report({.type = Type::State, .playback_state = OVKPlaybackState::Idle});
  EXPECT_EQ(engine.playback_state(), OVKPlaybackState::Idle);
  EXPECT_EQ(Queued(0).metadata, OVKPlayableMetadata{.published_id = "/a"});
  // The single State event comes from Stop itself; the three late reports add none.
  EXPECT_THAT(recorder->types, ElementsAre(Type::State));
}

TEST_F(PlayerEngineTest, MetadataLandsInThePlayingEntryWhereverThatHasMoved) {
  EXPECT_EQ(engine.Insert(ListPosition{0}, false, {.uri = "x"}), "/x");
  // The insertion moved a from position 0 to 1, so the report must follow the playing entry and
  // not its old place. It is merged in: the published id stays, the track name is added, and the
  // sample rate is not kept in the entry.
  Report({.type = Type::Metadata,
          .metadata = OVKPlayableMetadata{.track_name = "One", .track_sample_rate = 48000}});
  EXPECT_EQ(Queued(0).metadata.track_name, std::nullopt);
  EXPECT_EQ(Queued(1).metadata, (OVKPlayableMetadata{.published_id = "/a", .track_name = "One"}));
  EXPECT_THAT(recorder->types,
              ElementsAre(Type::QueueSize, Type::PlayableAdded, Type::PlayablePublished, Type::Metadata));
}

TEST_F(PlayerEngineTest, ASuccessorWithoutADecoderLeavesThePlayerIdle) {
  Queued(1).kind = OVKPlayableKind{9};
  Report({.type = Type::EOS});
  EXPECT_EQ(engine.playback_state(), OVKPlaybackState::Idle);
  // No QueuePosition is heard, since b never starts. Unlike the plain end of the queue, this way
  // to Idle is told by a State event.
  EXPECT_THAT(recorder->types, ElementsAre(Type::EOS, Type::State));
}

TEST_F(PlayerEngineTest, ADecoderThatFailsBeforeAnySoundEndsItsPlayable) {
  const DecoderId failed = engine.decoders().playing_decoder_id();
  // The engine follows such an error with an EOS of its own and goes on to b. The decoder's real
  // EOS then comes late and must not end b too.
  Report({.type = Type::Error});
  engine.ProcessMixerEvent(failed, {.type = Type::EOS});
  EXPECT_EQ(engine.queue().current()->step, Step{1});
  EXPECT_EQ(engine.playback_state(), OVKPlaybackState::Playing);

  // Once it has sound, an error ends nothing by itself.
  Report({.type = Type::State, .playback_state = OVKPlaybackState::Paused});
  Report({.type = Type::Error});
  EXPECT_EQ(engine.queue().current()->step, Step{1});
  EXPECT_THAT(recorder->types,
              ElementsAre(Type::Error, Type::EOS, Type::QueuePosition, Type::State, Type::Error));
}

TEST_F(PlayerEngineTest, WithoutAutonextADecoderThatFailsLeavesThePlayerIdle) {
  engine.SetAutoNext(OVKAutoNext::Off);
  ExpectAFailureToEndInIdle();
}

// With a repeat, auto-next would start bad playables again and again, each failing as the one before.
TEST_F(PlayerEngineTest, ARepeatGoesRoundPlayablesThatFailBeforeAnySoundOnlyOnce) {
  engine.SetRepeatMode(OVKRepeatMode::Track);
  // Under a Track repeat the successor of a is a itself, which has just failed, so a single
  // failure is enough to stop.
  ExpectAFailureToEndInIdle();

  engine.SetRepeatMode(OVKRepeatMode::Queue);
  engine.queue().SetStep(Step{0});
  ASSERT_TRUE(engine.StartAtQueuePosition());
  recorder->types.clear();
  Report({.type = Type::Error});
  EXPECT_EQ(engine.queue().current()->step, Step{1});
  // The queue repeat would lead from b back to a, which has already failed in this round, so the
  // engine stops here.
  Report({.type = Type::Error});
  EXPECT_EQ(engine.playback_state(), OVKPlaybackState::Idle);
  EXPECT_THAT(recorder->types,
              ElementsAre(Type::Error, Type::EOS, Type::QueuePosition, Type::Error, Type::EOS));

  // One that sounds in between starts the count again.
  engine.queue().SetStep(Step{0});
  ASSERT_TRUE(engine.StartAtQueuePosition());
  // a fails and b follows, sounds and ends, which leads round to a again. When a fails now, b gets
  // another turn, because its sound broke the run of failures.
  Report({.type = Type::Error});
  Report({.type = Type::State, .playback_state = OVKPlaybackState::Playing});
  Report({.type = Type::EOS});
  Report({.type = Type::Error});
  EXPECT_EQ(engine.playback_state(), OVKPlaybackState::Playing);
  EXPECT_EQ(engine.queue().current()->step, Step{1});
}

TEST_F(PlayerEngineTest, ClearingRemovesEachPlayable) {
  engine.Clear();
  EXPECT_FALSE(engine.StartAtQueuePosition());
  // The queue size is told once, after both removals.
  EXPECT_THAT(recorder->types, ElementsAre(Type::PlayableRemoved, Type::PlayableRemoved, Type::QueueSize));
}

}  // namespace
}  // namespace orvik
