/*
 * Runs the queue on the default main context to check the order, replacing and dropping of
 * commands. Each test pushes commands, turns the loop until enough have run, and compares the
 * values that the callback noted.
 */
#include "bus/source/command_queue.h"

#include <gmock/gmock.h>

namespace orvik {
namespace {

using namespace std::chrono_literals;

struct Command {
  char type;
  int value = 0;
};

TEST(CommandQueue, KeepsOrderWhateverTheDelaysAndRunsAReplacedCommandOnce) {
  std::vector<int> ran;
  CommandQueue<Command> queue([&](const Command& command) {
    ran.push_back(command.value);
    // A command leaves the queue before its callback runs, so a callback can ask for its own type
    // or push more.
    EXPECT_FALSE(queue.Contains(command.type));
    if (command.type == 'a') queue.Push(0ms, {'c', 4});
  });
  queue.Push(20ms, {'a', 1});
  // Despite its delay of 0 ms, b waits behind a, which leaves time to change its value from 2 to
  // 3.
  queue.Push(0ms, {'b', 2});
  EXPECT_TRUE(queue.Replace({'b', 3}));
  // No c is queued until a runs, so Replace returns false and adds nothing: 9 is never noted.
  EXPECT_FALSE(queue.Replace({'c', 9}));
  while (ran.size() < 3) g_main_context_iteration(nullptr, TRUE);
  EXPECT_THAT(ran, testing::ElementsAre(1, 3, 4));
}

TEST(CommandQueue, ADroppedCommandNoLongerHoldsBackThoseBehindIt) {
  std::vector<int> ran;
  CommandQueue<Command> queue([&](const Command& command) { ran.push_back(command.value); });
  queue.Push(60s, {'p', 1});
  queue.Push(0ms, {'b', 2});
  queue.Push(60s, {'p', 3});
  queue.Push(0ms, {'c', 4});
  // Removes the head and a command from the middle; 2 and 4 keep their order.
  queue.DropWaiting([](const Command& command) { return command.type == 'p'; });
  EXPECT_FALSE(queue.Contains('p'));
  // Far short of the dropped head's delay, which must no longer hold the timer.
  bool gave_up = false;
  // Ends the loop if the queue still waits for the dropped head, so that the test fails instead of
  // hanging for 60 s.
  const AttachedSource deadline = RunAfter(20s, [&] { gave_up = true; });
  while (ran.size() < 2 && !gave_up) g_main_context_iteration(nullptr, TRUE);
  EXPECT_THAT(ran, testing::ElementsAre(2, 4));
}

}  // namespace
}  // namespace orvik
