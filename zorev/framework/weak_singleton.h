#pragma once

#include <memory>
#include <mutex>

namespace quarn {

// The one live T of the process, or a new one if nobody holds the last any more.
template <typename T, typename... Args>
std::shared_ptr<T> weakSingleton(Args&&... args) {
  static std::mutex s_mutex_;
  static std::weak_ptr<T> instance_;

  std::lock_guard lock(s_mutex_);
  auto object = instance_.lock();
  if (!object) instance_ = object = std::make_shared<T>(std::forward<Args>(args)...);
  return object;
}

}  // namespace quarn
