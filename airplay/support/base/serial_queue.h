#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>

#include "airplay/support/base/ticks.h"

namespace airplay {

class SerialQueue;
using SerialQueueRef = std::shared_ptr<SerialQueue>;

// A timer or descriptor watch whose handler runs on a queue. Destroying or overwriting the handle cancels it.
// The methods may be called from any thread, the handler included; off the queue they take effect in queue
// order.
class QueueSource {
 public:
  struct State;

  QueueSource() = default;
  explicit QueueSource(std::shared_ptr<State> state) : state_(std::move(state)) {}
  QueueSource(QueueSource&&) = default;
  QueueSource& operator=(QueueSource&& other);
  ~QueueSource() { Cancel(); }

  // True until cancelled, also for a one-shot timer that has fired.
  explicit operator bool() const { return state_ != nullptr; }

  // Neither call nests, and both do nothing on an empty handle.
  void Suspend();
  void Resume();

  // No further run of the handler begins. Later, on the queue, the cancel handler runs and both are released.
  void Cancel();

 private:
  std::shared_ptr<State> state_;
};

// Runs tasks, timers and descriptor watches one at a time, on one thread with a private GLib context.
// Thread-safe. Tasks posted before the last reference goes still run.
class SerialQueue : public std::enable_shared_from_this<SerialQueue> {
 public:
  using Task = std::function<void()>;
  struct Loop;

  // The timers of the queue follow `clock`. After moving a test's clock, post a task to have it looked at.
  static SerialQueueRef Create(const std::string& name, TickClock clock = UpTicks);

  // The queue that the process's main thread serves through RunMain.
  static const SerialQueueRef& Main();
  static SerialQueueRef OrMain(SerialQueueRef queue) { return queue ? queue : Main(); }

  // Serves the main queue until something was handled, a signal arrived or `limit` has passed.
  static void RunMain(std::chrono::milliseconds limit);

  explicit SerialQueue(TickClock clock);  // For Create and Main.
  ~SerialQueue();

  bool IsCurrent() const;
  void Async(Task task);

  // Runs `function` on the queue (at once when already there) and returns its result.
  template <typename Function>
  auto Sync(Function&& function) {
    using Result = std::invoke_result_t<Function>;
    if constexpr (std::is_void_v<Result>) {
      RunAndWait(std::ref(function));
    } else {
      std::optional<Result> result;
      RunAndWait([&] { result.emplace(function()); });
      return std::move(*result);
    }
  }

  [[nodiscard]] QueueSource After(std::chrono::nanoseconds delay, Task handler);
  [[nodiscard]] QueueSource Every(std::chrono::nanoseconds delay, std::chrono::nanoseconds interval,
                                  Task handler);

  // Level-triggered, and active from the start. `fd` must stay open until `onCancel` has run.
  [[nodiscard]] QueueSource WatchRead(int fd, Task handler, Task onCancel = {});
  [[nodiscard]] QueueSource WatchWrite(int fd, Task handler, Task onCancel = {});

 private:
  void RunAndWait(const Task& task);
  QueueSource Start(std::shared_ptr<QueueSource::State> state);

  std::shared_ptr<Loop> loop_;
  bool isMain_ = true;
  std::thread thread_;  // None for the main queue.
};

}  // namespace airplay
