#include "airplay/support/base/serial_queue.h"

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

#include "utility/glib_ptr.h"
#include "utility/thread.h"

namespace airplay {

// What the serving thread uses. It outlives the SerialQueue when that is released on its own thread.
struct SerialQueue::Loop {
  void Post(Task task) {
    const std::lock_guard lock(mutex);
    tasks.push_back(std::move(task));
    g_main_context_wakeup(context.get());
  }

  // Returns whether there were any.
  bool RunTasks() {
    std::vector<Task> batch;
    {
      const std::lock_guard lock(mutex);
      batch.swap(tasks);
    }
    for (Task& task : batch) std::exchange(task, nullptr)();
    return !batch.empty();
  }

  void Serve() {
    while (!quit) {
      g_main_context_iteration(context.get(), TRUE);
      RunTasks();
    }
    while (RunTasks()) {
    }
  }

  const orvik::GPtr<GMainContext> context = orvik::Adopt(g_main_context_new());
  TickClock clock;
  std::atomic<bool> quit = false;
  std::mutex mutex;  // Guards `tasks`.
  std::vector<Task> tasks;
};

// Belongs to the queue's thread, except for `canceled`.
struct QueueSource::State : std::enable_shared_from_this<State> {
  // GLib allocates this, with the plain source first.
  struct Source {
    GSource base;
    State* state;
  };

  static State& Of(GSource* source) { return *reinterpret_cast<Source*>(source)->state; }

  void Attach() {
    static GSourceFuncs functions = {
        .prepare = [](GSource* source, gint* timeout) -> gboolean {
          return (*timeout = Of(source).Timeout()) == 0;
        },
        .check = [](GSource* source) -> gboolean { return Of(source).Timeout() == 0; },
        .dispatch = [](GSource* source, GSourceFunc, gpointer) -> gboolean {
          Of(source).shared_from_this()->Fire();
          return G_SOURCE_CONTINUE;
        },
    };
    if (source || canceled) return;
    source = orvik::Adopt(g_source_new(&functions, sizeof(Source)));
    reinterpret_cast<Source*>(source.get())->state = this;
    if (fd >= 0) g_source_add_unix_fd(source.get(), fd, condition);
    g_source_attach(source.get(), loop->context.get());
  }

  void Detach() {
    if (source) g_source_destroy(source.get());
    source.reset();
  }

  int Timeout() const { return UpTicksToPollTimeout(deadline, loop->clock()); }

  void Fire() {
    if (canceled) return Detach();
    if (interval == 0) {
      deadline = kUpTicksForever;
    } else {
      deadline += ((loop->clock() - deadline) / interval + 1) * interval;  // Missed beats are not made up.
    }
    handler();
  }

  // Runs `action` at once on the queue, and posts it from elsewhere.
  void OnQueue(void (State::*action)()) {
    if (queue->IsCurrent()) return (this->*action)();
    queue->Async([self = shared_from_this(), action] { (self.get()->*action)(); });
  }

  SerialQueueRef queue;
  SerialQueue::Loop* loop = nullptr;
  SerialQueue::Task handler;
  SerialQueue::Task onCancel;
  int fd = -1;
  GIOCondition condition{};
  uint64_t deadline = kUpTicksForever;
  uint64_t interval = 0;
  std::atomic<bool> canceled = false;
  orvik::GPtr<GSource> source;  // None while suspended.
};

namespace {

thread_local const SerialQueue::Loop* tServedLoop = nullptr;

std::shared_ptr<QueueSource::State> MakeWatch(int fd, GIOCondition condition, SerialQueue::Task handler,
                                              SerialQueue::Task onCancel) {
  auto state = std::make_shared<QueueSource::State>();
  state->fd = fd;
  state->condition = static_cast<GIOCondition>(condition | G_IO_HUP | G_IO_ERR);
  state->handler = std::move(handler);
  state->onCancel = std::move(onCancel);
  return state;
}

}  // namespace

QueueSource& QueueSource::operator=(QueueSource&& other) {
  if (this != &other) {
    Cancel();
    state_ = std::move(other.state_);
  }
  return *this;
}

void QueueSource::Suspend() {
  if (state_) state_->OnQueue(&State::Detach);
}

void QueueSource::Resume() {
  if (state_) state_->OnQueue(&State::Attach);
}

void QueueSource::Cancel() {
  if (!state_) return;
  state_->canceled = true;
  const SerialQueueRef queue = state_->queue;
  // Always posted: the handler may be on the stack, and its captures may own the caller.
  queue->Async([state = std::move(state_)] {
    state->Detach();
    if (state->onCancel) state->onCancel();
    state->handler = nullptr;
    state->onCancel = nullptr;
  });
}

SerialQueue::SerialQueue(TickClock clock) : loop_(std::make_shared<Loop>()) {
  loop_->clock = std::move(clock);
}

SerialQueue::~SerialQueue() {
  if (!thread_.joinable()) return;
  loop_->Post([loop = loop_.get()] { loop->quit = true; });
  if (IsCurrent()) {
    thread_.detach();
  } else {
    thread_.join();
  }
}

SerialQueueRef SerialQueue::Create(const std::string& name, TickClock clock) {
  auto queue = std::make_shared<SerialQueue>(std::move(clock));
  queue->isMain_ = false;
  queue->thread_ = std::thread([loop = queue->loop_, name] {
    constexpr size_t kMaxThreadName = 15;
    orvik::SetThreadName(name.substr(0, kMaxThreadName).c_str());
    tServedLoop = loop.get();
    loop->Serve();
  });
  return queue;
}

const SerialQueueRef& SerialQueue::Main() {
  // Never destroyed: other threads may still post while the process exits.
  static const auto& main = *new SerialQueueRef(std::make_shared<SerialQueue>(UpTicks));
  return main;
}

void SerialQueue::RunMain(std::chrono::milliseconds limit) {
  Loop& loop = *Main()->loop_;
  const auto alarm = orvik::Adopt(g_timeout_source_new(static_cast<guint>(limit.count())));
  g_source_set_callback(
      alarm.get(), [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
  g_source_attach(alarm.get(), loop.context.get());
  g_main_context_iteration(loop.context.get(), TRUE);
  g_source_destroy(alarm.get());
  loop.RunTasks();
}

bool SerialQueue::IsCurrent() const { return isMain_ ? gettid() == getpid() : tServedLoop == loop_.get(); }

void SerialQueue::Async(Task task) {
  // The task may release this queue before Post returns.
  const std::shared_ptr<Loop> loop = loop_;
  loop->Post(std::move(task));
}

void SerialQueue::RunAndWait(const Task& task) {
  if (IsCurrent()) return task();
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  Async([&] {
    task();
    const std::lock_guard lock(mutex);
    done = true;
    finished.notify_one();
  });
  std::unique_lock lock(mutex);
  finished.wait(lock, [&] { return done; });
}

QueueSource SerialQueue::Start(std::shared_ptr<QueueSource::State> state) {
  state->queue = shared_from_this();
  state->loop = loop_.get();
  QueueSource source(std::move(state));
  source.Resume();
  return source;
}

QueueSource SerialQueue::After(std::chrono::nanoseconds delay, Task handler) {
  return Every(delay, {}, std::move(handler));
}

QueueSource SerialQueue::Every(std::chrono::nanoseconds delay, std::chrono::nanoseconds interval,
                               Task handler) {
  auto state = std::make_shared<QueueSource::State>();
  state->deadline = loop_->clock() + std::max<int64_t>(delay.count(), 0);
  state->interval = interval.count();
  state->handler = std::move(handler);
  return Start(std::move(state));
}

QueueSource SerialQueue::WatchRead(int fd, Task handler, Task onCancel) {
  return Start(MakeWatch(fd, G_IO_IN, std::move(handler), std::move(onCancel)));
}

QueueSource SerialQueue::WatchWrite(int fd, Task handler, Task onCancel) {
  return Start(MakeWatch(fd, G_IO_OUT, std::move(handler), std::move(onCancel)));
}

}  // namespace airplay
