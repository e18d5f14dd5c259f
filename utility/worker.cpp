#include "utility/worker.h"

#include "utility/expect.h"
#include "utility/thread.h"

namespace orvik {

void Worker::Start(std::string thread_name, Housekeeping housekeeping) {
  OVK_ASSERT(!thread_.joinable());
  thread_ = std::thread([this, name = std::move(thread_name), housekeeping = std::move(housekeeping)] {
    SetThreadName(name.c_str());
    thread_id_ = std::this_thread::get_id();
    ThreadLoop(housekeeping);
    thread_id_ = std::thread::id();
  });
}

void Worker::Stop() {
  if (!thread_.joinable()) return;
  requests_.Write(nullptr);
  thread_.join();
}

void Worker::Post(Request request) {
  OVK_ASSERT(request != nullptr);
  requests_.Write(std::move(request));
}

void Worker::ThreadLoop(const Housekeeping& housekeeping) {
  while (true) {
    const std::optional<Request> request =
        housekeeping ? requests_.ReadTimed(housekeeping()) : std::optional(requests_.Read());
    if (!request) continue;
    if (!*request) return;
    (*request)();
  }
}

}  // namespace orvik
