/*
 * Tests the service manager's messages, starts and stops, and the thread pool's ways to cancel and
 * stop. Recorders stand in for services and show in their dump what they handled and in which
 * order. The pool tests use one worker, so a task held on a latch or on its stop token keeps the
 * later ones waiting while the test acts. Completions lists the ids of the reported tasks, which
 * the pool numbers from 1 in the order of posting.
 */
#include <gmock/gmock.h>

#include <latch>

#include "zorev/framework/service_manager.h"
#include "zorev/framework/thread_pool.h"
#include "zorev/tests/support/settle.h"

namespace quarn::test {
namespace {

using testing::ElementsAre;

// Its dump is the texts that it has handled.
class Recorder : public Service {
 public:
  using Service::Service;
  void handleMessage(MessageId, const Json& data) override { handled_ += data.asString(); }
  std::string dump(const std::string&) const override { return handled_; }

 private:
  std::string handled_;
};

class Services : public testing::Test {
 protected:
  Services() {
    manager->registerService(queue);
    manager->registerService(speaker);
  }
  ~Services() override { manager->finishAll(); }

  std::shared_ptr<ServiceManager> manager = std::make_shared<ServiceManager>();
  std::shared_ptr<Recorder> queue = std::make_shared<Recorder>(kServiceQueue);
  std::shared_ptr<Recorder> speaker = std::make_shared<Recorder>(kServiceSpeaker);
};

TEST_F(Services, MessagesWaitForTheStartAndKeepTheirOrder) {
  manager->registerService(std::make_shared<Recorder>(kServiceQueue));  // the first of a name stays
  // Sent before the services run, and kept until the start. The unknown name in the next call is
  // passed over and does not keep the text from the queue.
  speaker->sendMessage(kServiceQueue, kMsgSendPacket, "a");
  speaker->sendMessage(std::vector<std::string>{"nobody", kServiceQueue}, kMsgSendPacket, "b");
  manager->startAll();
  // The queue handles its messages on another thread, so they may be unfinished when startAll
  // returns.
  settle(*queue);
  EXPECT_EQ(manager->dump(kServiceQueue, "state"), "ab");
  // The speaker has handled nothing, and an empty dump is answered with this text.
  EXPECT_EQ(manager->dump(kServiceSpeaker, "state"), "unsupported target: state");
  EXPECT_EQ(manager->dump("nobody", "state"), "Service not found");
}

TEST_F(Services, TheSpeakerCanRestartTheOthersWhileAllAreBeingFinished) {
  for (int round = 0; round < 100; ++round) {
    ASSERT_TRUE(manager->start(kServiceSpeaker));
    std::latch begun(1);
    speaker->postWork([&] {
      begun.count_down();
      manager->finishAllOthers(kServiceSpeaker);
      manager->startAll();
    });
    // Makes sure that the work is running before finishAll; which of the two then gets further
    // first is left to chance, hence the many rounds.
    begun.wait();
    manager->finishAll();
    ASSERT_EQ(queue->getServiceState(), ServiceState::STOPPED);
    ASSERT_EQ(speaker->getServiceState(), ServiceState::STOPPED);
  }
}

struct Task : ThreadPool::ITask {
  explicit Task(std::function<void()> work = [] {}) : work(std::move(work)) {}
  void execute() override { work(); }
  std::function<void()> work;
};

struct Completions : ThreadPool::Delegate {
  void onCompleted(const std::shared_ptr<ThreadPool::ITask>& task) override { ids.push_back(task->getId()); }
  std::vector<ThreadPool::TaskId> ids;
};

TEST(ThreadPool, WithdrawsAWaitingTaskCancelsARunningOneAndDrainsAtStop) {
  std::latch running(1), released(1);
  const auto completions = std::make_shared<Completions>();
  const auto first = std::make_shared<Task>([&] {
    running.count_down();
    released.wait();
  });
  ThreadPool pool(1);
  pool.setDelegate(completions);
  pool.postTask(first);
  for (int i = 0; i < 3; ++i) pool.postTask(std::make_shared<Task>());
  pool.start();
  running.wait();

  // Task 1 is running: it is marked cancelled, but runs to its end and is reported. Task 3 still
  // waits: it is taken out and not reported. The stop then lets 2 and 4 run.
  EXPECT_TRUE(pool.cancelTask(1));
  EXPECT_TRUE(pool.cancelTask(3));
  released.count_down();
  pool.stop();
  EXPECT_TRUE(first->isCancelled());
  EXPECT_THAT(completions->ids, ElementsAre(1, 2, 4));
  EXPECT_FALSE(pool.cancelTask(1));
}

TEST(ThreadPool, StoppingNowDropsTheWaitingAndInterruptsTheRest) {
  // Reports each task, and posts one more after the first, as an event send that ends may.
  struct Poster : Completions {
    void onCompleted(const std::shared_ptr<ThreadPool::ITask>& task) override {
      Completions::onCompleted(task);
      if (task->getId() == 1) pool->postTask(late);
    }
    ThreadPool* pool = nullptr;
    std::shared_ptr<Task> late = std::make_shared<Task>();
  };
  std::latch running(1);
  std::shared_ptr<Task> held;
  // Declared first and assigned here because the work asks the task itself for its stop token.
  held = std::make_shared<Task>([&] {
    running.count_down();
    std::mutex mutex;
    std::unique_lock lock(mutex);
    // The condition never holds, so a stop request is what ends the wait.
    std::condition_variable_any().wait(lock, held->stopToken(), [] { return false; });
  });
  const auto completions = std::make_shared<Poster>();
  ThreadPool pool(1);
  completions->pool = &pool;
  pool.setDelegate(completions);
  pool.postTask(held);
  pool.postTask(std::make_shared<Task>());
  pool.start();
  running.wait();

  pool.stopNow();
  EXPECT_TRUE(held->isCancelled());
  EXPECT_TRUE(completions->late->isCancelled());
  EXPECT_TRUE(completions->late->stopToken().stop_requested());
  // Task 2 was waiting and is dropped unreported. The late task, posted while the pool stops,
  // becomes 3 and is reported, already cancelled.
  EXPECT_THAT(completions->ids, ElementsAre(1, 3));
}

TEST(ThreadPool, StoppingWithinAGraceLetsTheTasksThatEndInItBeAndInterruptsTheRest) {
  using std::chrono::milliseconds;
  const auto wait_for_stop = [](const std::shared_ptr<Task>& task, milliseconds limit) {
    // A plain pointer, since the task owns this closure and a shared one would keep the task alive
    // for good.
    task->work = [task = task.get(), limit] {
      std::mutex mutex;
      std::unique_lock lock(mutex);
      std::condition_variable_any().wait_for(lock, task->stopToken(), limit, [] { return false; });
    };
    return task;
  };
  for (const bool ends_in_time : {true, false}) {
    const auto completions = std::make_shared<Completions>();
    ThreadPool pool(1);
    pool.setDelegate(completions);
    // In time: 50 ms of work against a grace of 60 s, and the second task runs too. Otherwise: 60
    // s of work is interrupted after 200 ms and the second task is dropped.
    const auto task = wait_for_stop(std::make_shared<Task>(), milliseconds(ends_in_time ? 50 : 60'000));
    pool.postTask(task);
    pool.postTask(std::make_shared<Task>());
    pool.start();
    const auto begun = std::chrono::steady_clock::now();
    pool.stopWithin(milliseconds(ends_in_time ? 60'000 : 200));
    const auto took = std::chrono::steady_clock::now() - begun;

    EXPECT_EQ(task->isCancelled(), !ends_in_time);
    // What still waits when the grace is over is dropped.
    EXPECT_EQ(completions->ids.size(), ends_in_time ? 2u : 1u);
    EXPECT_LT(took, milliseconds(30'000));
    if (!ends_in_time) {
      EXPECT_GE(took, milliseconds(200));
    }
  }
}

}  // namespace
}  // namespace quarn::test
