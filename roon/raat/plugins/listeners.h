#pragma once

#include <mutex>

#include "roon/runtime/callback_list.h"

namespace orvik::roon {

// Those who listen to a plug-in. Any thread may use it. A notification goes to a snapshot, with no lock held,
// so a listener may call back into the plug-in, and may still be called just after its removal.
template <typename Payload>
class RAAT__Listeners {
 public:
  using Listener = std::function<void(const Payload&)>;

  RC__CallbackId add(Listener listener) {
    const std::lock_guard lock(mutex_);
    return listeners_.add(std::move(listener));
  }

  void remove(RC__CallbackId id) {
    const std::lock_guard lock(mutex_);
    listeners_.remove(id);
  }

  void invoke(const Payload& payload) {
    std::unique_lock lock(mutex_);
    const auto snapshot = listeners_;
    lock.unlock();
    snapshot.invoke(payload);
  }

 private:
  std::mutex mutex_;
  RC__CallbackList<const Payload&> listeners_;
};

}  // namespace orvik::roon
