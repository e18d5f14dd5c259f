#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <unordered_map>
#include <vector>

namespace quarn {

// Runs blocking work off the service threads. Tasks start in the order posted.
//
// Every operation is safe from any thread, tasks included, except that `stop`, `stopNow` and `stopWithin`
// must not be called by a worker.
class ThreadPool {
 public:
  // Counts from 1; 0 means no task.
  using TaskId = uint32_t;

  class ITask {
   public:
    enum class State { kWaiting, kRunning, kCancelled };

    virtual ~ITask() = default;
    // What a cancelled run reports is the task's own business.
    virtual void execute() = 0;
    // Called with the pool locked, so it must not call the pool.
    virtual void cancel() { state_ = State::kCancelled; }

    TaskId getId() const { return id_; }
    State getState() const { return state_; }
    bool isCancelled() const { return state_ == State::kCancelled; }
    // Requested when the pool stops at once: a task hands it to each of its waits. Callbacks on it run with
    // the pool locked, so they must not call the pool.
    std::stop_token stopToken() const { return stop_source_.get_token(); }

   private:
    friend class ThreadPool;

    std::atomic<TaskId> id_ = 0;
    std::atomic<State> state_ = State::kWaiting;
    std::stop_source stop_source_;
  };

  class Delegate {
   public:
    virtual ~Delegate() = default;
    // On the worker, after every task that ran, cancelled or not.
    virtual void onCompleted(const std::shared_ptr<ITask>& task) = 0;
  };

  explicit ThreadPool(int thread_count) : thread_count_(thread_count) {}
  ~ThreadPool() { stop(); }

  void setDelegate(std::weak_ptr<Delegate> delegate);

  // Adds a set of workers on every call.
  void start();
  // Returns when every waiting task has run and been reported. The pool can be started again.
  void stop();
  // Like stop, for shutting down: the waiting tasks are dropped unreported, and the running ones, and any
  // posted meanwhile, are cancelled and have their stop token requested.
  void stopNow();
  // Like stop for as long as `grace`, and then like stopNow for what is still waiting or running.
  void stopWithin(std::chrono::milliseconds grace);

  TaskId postTask(const std::shared_ptr<ITask>& task);
  // Withdraws a waiting task, which then is never reported, or tells a running one to cancel.
  // False if the pool holds no such task.
  bool cancelTask(TaskId id);

 private:
  void work();
  // Null when the pool is stopping and nothing waits.
  std::shared_ptr<ITask> takeTask();
  std::shared_ptr<Delegate> lockDelegate();
  // Needs mutex_, under which the task's stop callbacks run.
  static void interrupt(ITask& task);
  void joinWorkers();

  const int thread_count_;

  std::mutex workers_mutex_;  // serialises start and stop; taken before mutex_
  std::vector<std::thread> workers_;

  std::mutex mutex_;  // guards everything below
  std::condition_variable work_signal_;
  std::condition_variable idle_signal_;  // a task has been reported
  std::deque<std::shared_ptr<ITask>> waiting_;
  std::unordered_map<TaskId, std::shared_ptr<ITask>> running_;
  std::weak_ptr<Delegate> delegate_;
  TaskId last_id_ = 0;
  bool stopping_ = false;
  bool stopping_now_ = false;
};

}  // namespace quarn
