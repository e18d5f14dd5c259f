#include "player/core/play_queue.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace orvik {
namespace {

// One playable for each letter.
PlayQueue QueueOf(std::string_view uris) {
  PlayQueue queue;
  for (const char uri : uris) queue.Insert(ListPosition{queue.size()}, {.uri = {uri}}, false);
  return queue;
}

std::string InPlayOrder(PlayQueue& queue) {
  std::string uris;
  for (int step = 0; step < queue.size(); ++step) uris += queue.At(Step{step})->uri;
  return uris;
}

TEST(PlayQueue, AutonextFollowsTheOverrideBeforeTheRepeatMode) {
  using Override = OVKRepeatOverrideMode;
  struct Case {
    OVKAutoNext autonext;
    Override override_mode;
    OVKRepeatMode repeat;
    int after_first, after_last;
  };
  const Case cases[] = {
      {OVKAutoNext::Off, Override::Queue, OVKRepeatMode::Queue, 0, 1},
      {OVKAutoNext::Linear, Override::Disabled, OVKRepeatMode::Off, 1, 2},
      {OVKAutoNext::Shuffle, Override::Disabled, OVKRepeatMode::Queue, 1, 0},
      {OVKAutoNext::Linear, Override::Disabled, OVKRepeatMode::Track, 0, 1},
      {OVKAutoNext::Linear, Override::Queue, OVKRepeatMode::Off, 1, 0},
      {OVKAutoNext::Linear, Override::Off, OVKRepeatMode::Track, 1, 2},
      {OVKAutoNext::Linear, Override::Undefined, OVKRepeatMode::Off, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(&c - cases);
    PlayQueue queue = QueueOf("ab");
    queue.SetAutoNext(c.autonext);
    queue.SetRepeatOverrideMode(c.override_mode);
    queue.SetRepeatMode(c.repeat);
    EXPECT_EQ(queue.AutonextStep(), Step{c.after_first});
    queue.SetStep(Step{1});
    EXPECT_EQ(queue.AutonextStep(), Step{c.after_last});
  }
}

TEST(PlayQueue, AShufflePermutesAndKeepsTheStep) {
  const std::string letters = "abcdefghijklmnopqrstuvwxyz";
  PlayQueue queue = QueueOf(letters);
  queue.SetStep(Step{5});
  queue.SetAutoNext(OVKAutoNext::Shuffle);
  EXPECT_NE(InPlayOrder(queue), letters);
  EXPECT_TRUE(std::ranges::is_permutation(InPlayOrder(queue), letters));
  EXPECT_EQ(queue.step(), Step{5});
  queue.SetAutoNext(OVKAutoNext::Linear);
  EXPECT_EQ(InPlayOrder(queue), letters);
}

TEST(PlayQueue, TheCurrentPlayableIsFollowedThroughAnyInsertionAndRemoval) {
  for (const OVKAutoNext order : {OVKAutoNext::Linear, OVKAutoNext::Shuffle}) {
    for (int round = 0; round < 6 * 7; ++round) {
      PlayQueue queue = QueueOf("abcde");
      queue.SetAutoNext(order);
      queue.SetStep(Step{2});
      queue.MakeStepCurrent();
      const std::string playing = queue.At(Step{2})->uri;

      queue.Insert(ListPosition{round % 6}, {.uri = "x"}, false);
      const ListPosition removed{round / 7};
      const std::string removed_uri = queue.At(removed)->uri;
      std::string expected_order = InPlayOrder(queue);
      std::erase(expected_order, removed_uri[0]);
      queue.Remove(removed);

      EXPECT_EQ(InPlayOrder(queue), expected_order);
      ASSERT_EQ(queue.current().has_value(), removed_uri != playing);
      if (!queue.current()) continue;
      EXPECT_EQ(queue.At(queue.current()->position)->uri, playing);
      EXPECT_EQ(queue.At(queue.current()->step)->uri, playing);
      EXPECT_EQ(queue.step(), queue.current()->step);
    }
  }
}

}  // namespace
}  // namespace orvik
