#include "zorev/framework/thread_pool.h"

namespace quarn {

void ThreadPool::setDelegate(std::weak_ptr<Delegate> delegate) {
  std::lock_guard lock(mutex_);
  delegate_ = std::move(delegate);
}

void ThreadPool::start() {
  std::lock_guard lock(workers_mutex_);
  for (int i = 0; i < thread_count_; ++i) workers_.emplace_back([this] { work(); });
}

void ThreadPool::stop() {
  std::lock_guard workers_lock(workers_mutex_);
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  joinWorkers();
}

void ThreadPool::stopNow() { stopWithin(std::chrono::milliseconds::zero()); }

void ThreadPool::stopWithin(std::chrono::milliseconds grace) {
  std::lock_guard workers_lock(workers_mutex_);
  {
    std::unique_lock lock(mutex_);
    stopping_ = true;
    work_signal_.notify_all();
    // Without workers nothing that waits would ever run.
    const auto idle = [this] { return waiting_.empty() && running_.empty(); };
    if (workers_.empty() || !idle_signal_.wait_for(lock, grace, idle)) {
      stopping_now_ = true;
      waiting_.clear();
      for (const auto& [id, task] : running_) interrupt(*task);
    }
  }
  joinWorkers();
}

void ThreadPool::interrupt(ITask& task) {
  task.cancel();
  task.stop_source_.request_stop();
}

void ThreadPool::joinWorkers() {
  work_signal_.notify_all();
  for (std::thread& worker : workers_) worker.join();
  workers_.clear();

  std::lock_guard lock(mutex_);
  stopping_ = stopping_now_ = false;
}

ThreadPool::TaskId ThreadPool::postTask(const std::shared_ptr<ITask>& task) {
  std::lock_guard lock(mutex_);
  task->id_ = ++last_id_;
  if (stopping_now_) interrupt(*task);
  waiting_.push_back(task);
  work_signal_.notify_one();
  return last_id_;
}

bool ThreadPool::cancelTask(TaskId id) {
  std::lock_guard lock(mutex_);
  if (std::erase_if(waiting_, [id](const auto& task) { return task->getId() == id; }) > 0) return true;
  const auto running = running_.find(id);
  if (running == running_.end()) return false;
  running->second->cancel();
  return true;
}

void ThreadPool::work() {
  while (const auto task = takeTask()) {
    task->execute();
    if (const auto delegate = lockDelegate()) delegate->onCompleted(task);
    std::lock_guard lock(mutex_);
    running_.erase(task->getId());
    idle_signal_.notify_all();
  }
}

std::shared_ptr<ThreadPool::ITask> ThreadPool::takeTask() {
  std::unique_lock lock(mutex_);
  work_signal_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
  if (waiting_.empty()) return nullptr;
  auto task = std::move(waiting_.front());
  waiting_.pop_front();
  // One posted while the pool stops at once was cancelled then, and stays so.
  auto waiting = ITask::State::kWaiting;
  task->state_.compare_exchange_strong(waiting, ITask::State::kRunning);
  running_.emplace(task->getId(), task);
  return task;
}

std::shared_ptr<ThreadPool::Delegate> ThreadPool::lockDelegate() {
  std::lock_guard lock(mutex_);
  return delegate_.lock();
}

}  // namespace quarn
