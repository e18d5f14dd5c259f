#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>

#include "utility/queue.h"

namespace orvik {

// One thread that runs requests in the order they were made, so that the state behind them needs no lock.
// Post and Call may be used from any thread; requests made before Start wait for it.
class Worker {
 public:
  using Request = std::function<void()>;
  // Runs on the worker before each wait for a request: it does the timed work that is due and says how
  // long the worker may sleep.
  using Housekeeping = std::function<std::chrono::milliseconds()>;

  Worker() = default;
  ~Worker() { Stop(); }

  void Start(std::string thread_name, Housekeeping housekeeping = nullptr);
  // Runs the requests made so far, then joins the thread. Not from the worker itself.
  void Stop();

  void Post(Request request);

  // Waits for the request's result, without limit: never call it after Stop. On the worker itself the
  // request runs at once.
  template <typename Function>
  std::invoke_result_t<Function> Call(Function function) {
    if (IsCurrentThread()) return function();
    auto task = std::make_shared<std::packaged_task<std::invoke_result_t<Function>()>>(std::move(function));
    auto result = task->get_future();
    Post([task] { (*task)(); });
    return result.get();
  }

  bool IsCurrentThread() const { return thread_id_.load() == std::this_thread::get_id(); }

 private:
  void ThreadLoop(const Housekeeping& housekeeping);

  Queue<Request> requests_;  // an empty request ends the loop
  std::atomic<std::thread::id> thread_id_;
  std::thread thread_;
};

}  // namespace orvik
