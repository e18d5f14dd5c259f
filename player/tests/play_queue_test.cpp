/*
 * Checks which playable the queue gives next, and that it keeps track of the current one while the
 * queue changes. A ListPosition counts in list order and a Step in play order, and the two differ
 * under shuffle. SetStep only chooses a step; MakeStepCurrent then marks the playable there as
 * current, which the removal tests need before they take it out. One-letter uris let a whole order
 * be compared as a string.
 */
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
  // Results are steps in a queue of two, so 2 is the end of the queue. With auto-next off the step
  // stays where it is, whatever the repeat says. Override Disabled leaves the choice to the repeat
  // mode, while Queue and Off overrule it: Off with a Track repeat goes from 0 to 1 and then to 2.
  // Undefined stays on the step, as a Track repeat does.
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
  // Only one of the 26! orders equals the list order, so a chance match can be ruled out in
  // practice.
  EXPECT_NE(InPlayOrder(queue), letters);
  EXPECT_TRUE(std::ranges::is_permutation(InPlayOrder(queue), letters));
  EXPECT_EQ(queue.step(), Step{5});
  queue.SetAutoNext(OVKAutoNext::Linear);
  EXPECT_EQ(InPlayOrder(queue), letters);
}

TEST(PlayQueue, TheCurrentPlayableIsFollowedThroughAnyInsertionAndRemoval) {
  for (const OVKAutoNext order : {OVKAutoNext::Linear, OVKAutoNext::Shuffle}) {
    // Seven rounds in a row share the removed position, round / 7, and so go through all six
    // insert positions of round % 6. The 42 rounds thus cover each pair of insertion and removal:
    // round 15 inserts at 3 and removes at 2.
    for (int round = 0; round < 6 * 7; ++round) {
      PlayQueue queue = QueueOf("abcde");
      queue.SetAutoNext(order);
      queue.SetStep(Step{2});
      queue.MakeStepCurrent();
      const std::string playing = queue.At(Step{2})->uri;

      queue.Insert(ListPosition{round % 6}, {.uri = "x"}, false);
      const ListPosition removed{round / 7};
      const std::string removed_uri = queue.At(removed)->uri;
      // Taken after the insertion and before the removal, so a removal that reshuffled the rest
      // would show. The letters are unique, so the erase drops just one.
      std::string expected_order = InPlayOrder(queue);
      std::erase(expected_order, removed_uri[0]);
      queue.Remove(removed);

      EXPECT_EQ(InPlayOrder(queue), expected_order);
      // Only the removal of the playing entry itself may leave the queue without a current
      // playable.
      ASSERT_EQ(queue.current().has_value(), removed_uri != playing);
      if (!queue.current()) continue;
      EXPECT_EQ(queue.At(queue.current()->position)->uri, playing);
      EXPECT_EQ(queue.At(queue.current()->step)->uri, playing);
      EXPECT_EQ(queue.step(), queue.current()->step);
    }
  }
}

// While the mix plays out an ended playable, its component may take it out of the queue.
TEST(PlayQueue, AnEndedPlayableTakenOutIsFollowedByWhatCameAfterIt) {
  // The position counts in the three entries left after the current one is gone. With b out of
  // abcd, an insertion at 1 gives axcd and x comes next; an insertion at 0 gives xacd and c still
  // does.
  struct Change {
    enum { kNone, kInsert, kRemove } kind = kNone;
    int position = 0;
  };
  struct Case {
    int current;
    OVKRepeatMode repeat;
    Change change;
    std::string next;  // empty at the end of the queue
  };
  const Case cases[] = {
      {1, OVKRepeatMode::Off, {}, "c"},
      {3, OVKRepeatMode::Off, {}, ""},
      {3, OVKRepeatMode::Queue, {}, "a"},
      {1, OVKRepeatMode::Track, {}, "c"},
      {1, OVKRepeatMode::Off, {Change::kInsert, 1}, "x"},
      {1, OVKRepeatMode::Off, {Change::kInsert, 0}, "c"},
      {1, OVKRepeatMode::Off, {Change::kRemove, 1}, "d"},
      {1, OVKRepeatMode::Off, {Change::kRemove, 0}, "c"},
      {3, OVKRepeatMode::Off, {Change::kInsert, 3}, "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(&c - cases);
    PlayQueue queue = QueueOf("abcd");
    queue.SetAutoNext(OVKAutoNext::Linear);
    queue.SetRepeatMode(c.repeat);
    queue.SetStep(Step{c.current});
    queue.MakeStepCurrent();
    queue.Remove(ListPosition{c.current}, true);
    EXPECT_FALSE(queue.current().has_value());
    if (c.change.kind == Change::kInsert) queue.Insert(ListPosition{c.change.position}, {.uri = "x"}, false);
    if (c.change.kind == Change::kRemove) queue.Remove(ListPosition{c.change.position});

    const OVKPlayable* next = queue.At(queue.AutonextStep());
    EXPECT_EQ(next ? next->uri : "", c.next);
  }
}

// Next goes to what came after the playable that was heard last, also once it has been taken out.
TEST(PlayQueue, NextFollowsAnEndedPlayableTakenOutUntilAnotherIsChosen) {
  PlayQueue queue = QueueOf("abcd");
  queue.SetStep(Step{1});
  queue.MakeStepCurrent();
  EXPECT_EQ(queue.At(queue.NextStep())->uri, "c");

  queue.Remove(ListPosition{1}, true);
  EXPECT_EQ(queue.At(queue.NextStep())->uri, "c");
  queue.ResetCurrent();
  EXPECT_EQ(queue.At(queue.NextStep())->uri, "c");

  // Choosing a step ends the hold on the removed b: c now stands at step 1, so d is next.
  queue.SetStep(Step{1});
  EXPECT_EQ(queue.At(queue.NextStep())->uri, "d");
  // The last playable, taken out: Next finds the end of the queue.
  queue.MakeStepCurrent();
  queue.Remove(ListPosition{2}, true);
  EXPECT_EQ(queue.NextStep(), Step{queue.size()});
}

TEST(PlayQueue, AnEndedPlayableTakenOutOfAShuffleIsFollowedByItsSuccessorInPlayOrder) {
  PlayQueue queue = QueueOf("abcdefghij");
  queue.SetAutoNext(OVKAutoNext::Shuffle);
  queue.SetStep(Step{4});
  queue.MakeStepCurrent();
  const std::string successor = queue.At(Step{5})->uri;
  queue.Remove(queue.current()->position, true);
  EXPECT_EQ(queue.At(queue.AutonextStep())->uri, successor);
  // The successor has slid from step 5 into the freed step 4, so auto-next must stay on 4 here;
  // adding one would skip it.
  EXPECT_EQ(queue.step(), Step{4});

  // Once something else is started or chosen, the step means what it always does.
  queue.MakeStepCurrent();
  EXPECT_EQ(queue.AutonextStep(), Step{5});
}

}  // namespace
}  // namespace orvik
