// The queue service on its own thread. The test plays playback, and the app that owns a local queue.

#include <gmock/gmock.h>

#include <random>

#include "zorev/common/log.h"
#include "zorev/queue/queue_manager_impl.h"
#include "zorev/tests/support/loopback_server.h"
#include "zorev/tests/support/outbox.h"
#include "zorev/tests/support/settle.h"

namespace quarn::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

// The app's pretend queue holds the items 0 to 39. respond() cuts its answers to this range.
constexpr int kQueueLength = 40;

Json item(int number) { return Json::Object{{"itemId", std::to_string(number)}}; }

// Each test posts messages to the service and reads what the service sent from the outbox. The
// helpers settle the service after posting, so a check that follows sees the effects of that
// message. Work that waits for an HTTP server on another thread is awaited through the outbox
// instead.
class QueueManagerTest : public testing::Test {
 protected:
  void SetUp() override {
    QuarnLogger::setLogLevel(QuarnLogger::kLevelOff);
    queue_->setMessageSender(outbox_);
    queue_->start();
  }
  void TearDown() override { queue_->finish(); }

  // Returns the request id.
  int command(MessageId id, Json::Object packet = {}) {
    // Ids count up from 1 without gaps, which lets the last test use them to index a vector.
    packet["requestId"] = ++last_request_id_;
    queue_->postMessage(id, packetBody(7, packet));
    settle(*queue_);
    return last_request_id_;
  }

  // Without a queue server the items are requested from the app, and the test has to answer with
  // respond(). With a serverUrl they come over HTTP.
  int load(int current, int size, const Json& queue_server = {}) {
    const Json info = Json::Object{{"queueId", "Q"}, {"maxBeforeSize", size}, {"maxAfterSize", size}};
    return command(
        kMsgQueueLoadLocalQueue,
        {{"queueInfo", info}, {"currentMediaInfo", item(current)}, {"queueServerInfo", queue_server}});
  }

  void loadAndServe(int current, int size) {
    const int request = load(current, size);
    respond(itemsRequest());
    ASSERT_EQ(outbox_->resultOf(request), 0);
    ASSERT_THAT(played(), ElementsAre(current));
  }

  Json itemsRequest() { return outbox_->take(Outbox::toApps("requestQueueItems"))["packet"]; }

  // Answers as an app would, with the part of the queue around the requested item. For item 10
  // with 6 on both sides it sends 4 to 16 and neither end; for item 2 it sends 0 to 8 with
  // hasBegin set. The answer is itself a command, so it has its own request id and result.
  int respond(const Json& request) {
    const int centre = std::stoi(request["itemId"].asString());
    const int first = std::max(centre - request["beforeSize"].asInt(), 0);
    const int last = std::min(centre + request["afterSize"].asInt(), kQueueLength - 1);
    Json::Array items;
    for (int number = first; number <= last; ++number) items.push_back(item(number));
    return command(kMsgQueueRespondQueueItems, {{"queueRequestId", request["queueRequestId"]},
                                                {"mediaInfos", items},
                                                {"hasBegin", first == 0},
                                                {"hasEnd", last == kQueueLength - 1}});
  }

  // The report names the sequence number that played() saw last. Call played() after a new item
  // was handed over, or the report speaks of an earlier one.
  void report(MessageId id, bool has_next = false) {
    queue_->postMessage(id, Json::Object{{"mediaSeqNo", media_seq_no_}, {"hasNextMedia", has_next}});
    settle(*queue_);
  }

  // The items handed to playback since the last call.
  std::vector<int> played(MessageId id = kMsgPlaybackSetMedia) {
    std::vector<int> numbers;
    for (const Json& data : outbox_->takeAll(Outbox::withId(id))) {
      numbers.push_back(std::stoi(data["mediaInfo"]["itemId"].asString()));
      // When several items are taken at once, the last one's number remains, as that is the item
      // playback would now be on.
      media_seq_no_ = data["mediaSeqNo"].asInt();
    }
    return numbers;
  }

  std::string state() {
    // The dump runs on the test's thread while the service has its own, so the pause is held in a
    // variable until the dump has been made.
    const auto paused = queue_->pauseHandling();
    return queue_->dump("state");
  }

  const std::shared_ptr<Outbox> outbox_ = std::make_shared<Outbox>();
  const std::shared_ptr<QueueManagerImpl> queue_ = std::make_shared<QueueManagerImpl>();
  int last_request_id_ = 0;
  int media_seq_no_ = 0;
};

// The first window holds 4 to 16. The request names item 12, so the move began at the second step,
// and the steps to 13 and 14 came while it was open. After the swap the next step must lead to 15,
// counted from 14 and not from 12.
TEST_F(QueueManagerTest, StepsMadeDuringAMoveSurviveTheSwap) {
  loadAndServe(10, 6);
  for (int i = 0; i < 3; ++i) command(kMsgQueueNext);
  EXPECT_THAT(played(), ElementsAre(11, 12, 13));
  report(kMsgQueueRequestNextMedia);
  EXPECT_THAT(played(kMsgPlaybackSetNextMedia), ElementsAre(14));
  // With has_next set, playback has already gone on to item 14, which it was given in advance. The
  // queue only follows, so the last check finds 15 alone.
  report(kMsgQueueNotifyMediaEnded, true);

  const Json request = itemsRequest();
  EXPECT_EQ(request["itemId"], "12");
  respond(request);
  command(kMsgQueueNext);
  EXPECT_THAT(played(), ElementsAre(15));
}

// The commands arrive before any window and are replayed when one comes. A window of size 2 around
// n ends at n + 2, so getting from 0 to 5 takes three windows, which end at 2, 4 and 6 at the
// furthest. Items 1 to 4 are passed without being handed to playback.
TEST_F(QueueManagerTest, AReplayHandsOverOnlyItsLastItem) {
  load(0, 2);
  const int before_head = command(kMsgQueuePrevious);
  std::vector<int> steps;
  for (int i = 0; i < 5; ++i) steps.push_back(command(kMsgQueueNext));
  for (int window = 0; window < 3; ++window) respond(itemsRequest());

  EXPECT_EQ(outbox_->resultOf(before_head), 1001);
  for (const int step : steps) EXPECT_EQ(outbox_->resultOf(step), 0);
  EXPECT_THAT(played(), ElementsAre(0, 5));
}

// The window holds item 10 alone, and the one fetched for the step is centred on 10 again. As it
// brings nothing new, the step has to fail instead of asking for the same window once more.
TEST_F(QueueManagerTest, AWindowOfSizeZeroIsNotReloadedForEver) {
  loadAndServe(10, 0);
  const int step = command(kMsgQueueNext);
  respond(itemsRequest());
  EXPECT_EQ(outbox_->resultOf(step), 1001);
  EXPECT_THAT(state(), HasSubstr(": LOADED \n"));
}

// The refresh arrives while the first window is still awaited. It cancels the load and the user's
// step, but the end of the track did happen in playback and must still count. From 10 that gives
// one step, to 11; had the cancelled step counted too, it would be 12.
TEST_F(QueueManagerTest, ARefreshCancelsStepsButKeepsTheEndOfATrack) {
  const int first_load = load(10, 6);
  played();
  const Json stale_request = itemsRequest();
  report(kMsgQueueNotifyMediaEnded);
  const int step = command(kMsgQueueNext);
  const int refresh = command(kMsgQueueRefreshQueue);

  EXPECT_EQ(outbox_->resultOf(first_load), 1003);
  EXPECT_EQ(outbox_->resultOf(step), 1002);
  // respond() returns the id of the answering command, so this checks the result given to the app
  // for answering a request that is no longer open.
  EXPECT_EQ(outbox_->resultOf(respond(stale_request)), 1004);
  respond(itemsRequest());
  EXPECT_EQ(outbox_->resultOf(refresh), 0);
  EXPECT_THAT(played(), ElementsAre(11));
}

TEST_F(QueueManagerTest, ASelectionEndsAMoveThatItMakesNeedless) {
  loadAndServe(10, 6);
  command(kMsgQueueNext);
  command(kMsgQueueNext);
  EXPECT_THAT(state(), HasSubstr("MOVING"));
  // Item 10 is the centre of the window already loaded. Selecting it ends the move at once, though
  // the request for a new window was never answered.
  EXPECT_EQ(outbox_->resultOf(command(kMsgQueueSelectQueueItem, {{"mediaInfo", item(10)}})), 0);
  EXPECT_THAT(state(), HasSubstr(": LOADED \n"));
}

TEST_F(QueueManagerTest, AFailedMoveFallsBackOnTheActiveWindow) {
  // The window holds 9 to 11, so the first step stays inside it and the second has to wait for
  // another window.
  loadAndServe(10, 1);
  command(kMsgQueueNext);
  const int beyond = command(kMsgQueueNext);
  // An answer without mediaInfos makes the move fail. The waiting step is cancelled, but the old
  // window stays in use, so the next attempt can ask again from item 11 and reach 12.
  command(kMsgQueueRespondQueueItems, {{"queueRequestId", itemsRequest()["queueRequestId"]}});
  EXPECT_EQ(outbox_->resultOf(beyond), 1002);
  EXPECT_EQ(outbox_->take(Outbox::toApps("notifyQueueServerError"))["packet"]["errorCode"], 1011);

  const int again = command(kMsgQueueNext);
  respond(itemsRequest());
  EXPECT_EQ(outbox_->resultOf(again), 0);
  EXPECT_THAT(played(), ElementsAre(11, 12));
}

TEST_F(QueueManagerTest, AnOldWindowsFailureLeavesTheNewQueueAlone) {
  load(0, 6);
  const Json old_window = itemsRequest()["queueRequestId"];
  const int second = load(5, 6);
  // The failure carries the id of the first load's window, while the second load is waiting for
  // its own. It must neither end the second load nor be reported to the apps.
  queue_->postMessage(kMsgQueueNotifyLoadError,
                      Json::Object{{"recovery_action", 0}, {"status_code", 404}, {"windowId", old_window}});
  respond(itemsRequest());
  EXPECT_EQ(outbox_->resultOf(second), 0);
  EXPECT_THAT(outbox_->takeAll(Outbox::toApps("notifyQueueServerError")), IsEmpty());
}

TEST_F(QueueManagerTest, APassedActiveItemIsDeletedOnTheServerWithUpToThreeRetries) {
  std::atomic<int> deletions = 0;
  LoopbackServer server([&](const LoopbackServer::Request& request) -> LoopbackServer::Answer {
    // The first three deletions get 503 and the fourth gets 200, so the test passes only if the
    // request is repeated three times. The counter is atomic because the handler can run on
    // several connection threads.
    if (request.line.starts_with("DELETE")) return {++deletions < 4 ? 503 : 200};
    return {200, R"({"items": [{"id": "1", "properties": {"active": "true"}}, {"id": "2"}],
                     "includes_head": true, "includes_tail": true})"};
  });
  const Json access = Json::Object{{"serverUrl", server.url()},
                                   {"authInfo", Json::Object{{"headerAuth", "Bearer secret"}}},
                                   {"httpHeaderFields", Json::Array{"X-Key: secret"}}};
  ASSERT_EQ(outbox_->resultOf(load(1, 6, access)), 0);
  command(kMsgQueueNext);

  // Waiting for this notice ensures that the deletion has succeeded before the server's last
  // request is read.
  EXPECT_EQ(outbox_->take(Outbox::toApps("notifyQueueItemsChanged"))["packet"]["reason"], "ITEM_DELETED");
  const auto request = server.requests().back();
  EXPECT_EQ(request.line, "DELETE /Q/items/before?itemid=2&onlyactives=true");
  EXPECT_THAT(request.headers, HasSubstr("Authorization: Bearer secret\r\nX-Key: secret\r\n"));
  EXPECT_THAT(queue_->dump("server"), testing::Not(HasSubstr("secret")));
}

TEST_F(QueueManagerTest, AModeThatTheServerRefusedIsForgotten) {
  LoopbackServer server([](const LoopbackServer::Request& request) -> LoopbackServer::Answer {
    if (request.line.starts_with("PUT")) return {403};
    return {200, R"({"items": [{"id": "1"}, {"id": "2"}, {"id": "3"}], "includes_tail": true})"};
  });
  ASSERT_EQ(outbox_->resultOf(load(1, 6, Json::Object{{"serverUrl", server.url()}})), 0);
  command(kMsgQueueSetRepeatMode, {{"repeatMode", "ONE"}});
  // The refusal arrives from the HTTP side, which settling the service does not wait for. Taking
  // the error first makes sure that it was handled before the refresh.
  outbox_->take(Outbox::toApps("notifyQueueServerError"));

  ASSERT_EQ(outbox_->resultOf(command(kMsgQueueRefreshQueue)), 0);
  const Json refreshed = outbox_->take(Outbox::toApps("notifyQueueItemsChanged"));
  EXPECT_EQ(refreshed["packet"]["queueInfo"]["repeatMode"], "OFF");
  command(kMsgQueueNext);
  EXPECT_THAT(played(), ElementsAre(1, 2));
}

// Random commands and reports, with the app's answers coming late.
TEST_F(QueueManagerTest, EveryCommandIsAnsweredExactlyOnce) {
  // The fixed seed gives the same sequence in every run, so a failure can be repeated.
  std::mt19937 random(1);
  const auto below = [&](unsigned limit) { return static_cast<int>(random() % limit); };
  const std::function<void()> actions[] = {
      [&] { load(below(kQueueLength), below(8)); },
      [&] { command(kMsgQueueNext); },
      [&] { command(kMsgQueueNext); },
      [&] { command(kMsgQueuePrevious); },
      [&] {
        command(kMsgQueueSelectQueueItem, {{"mediaInfo", item(below(kQueueLength))}});
      },
      [&] { command(below(4) == 0 ? kMsgQueueRefreshQueue : kMsgQueueUpdateServerInfo); },
      [&] {
        command(kMsgQueueSetShuffle, {{"shuffle", below(4) == 0}});
      },
      [&] { report(kMsgQueueNotifyMediaEnded, below(2) == 0); },
      [&] { report(below(10) == 0 ? kMsgQueuePurgeQueue : kMsgQueueRequestNextMedia); },
  };
  const auto answerItemRequests = [&] {
    const auto requests = outbox_->takeAll(Outbox::toApps("requestQueueItems"));
    for (const Json& request : requests) respond(request["packet"]);
    return !requests.empty();
  };

  for (int round = 0; round < 1000; ++round) {
    actions[below(std::size(actions))]();
    // Empties the outbox of handed items and renews the sequence number, so that later reports
    // speak of the current item.
    played();
    // About half the rounds leave the requests open, so that commands also meet loads and moves in
    // progress, and some answers come after their request was replaced.
    if (below(2) == 0) answerItemRequests();
    // The dump reads the window that the state promises.
    EXPECT_THAT(state(), testing::AnyOf(HasSubstr("IDLE"), HasSubstr("queueId")));
  }
  // An answer can set off a request for a further window, so this goes on until none is left.
  // Otherwise commands still waiting for items would count as unanswered.
  while (answerItemRequests()) {
  }

  std::vector<int> answers(static_cast<size_t>(last_request_id_));
  for (const Json& answer : outbox_->takeAll(Outbox::toApps("notifyRequestResult"))) {
    // Request 1 is counted at index 0. The answers given by respond() have ids of their own and
    // are counted as well.
    ++answers.at(static_cast<size_t>(requestIdOf(answer) - 1));
  }
  EXPECT_THAT(answers, testing::Each(1));
}

}  // namespace
}  // namespace quarn::test
