#pragma once

#include <functional>
#include <mutex>
#include <string>

namespace airplay {

// Where a new name of the device goes: the daemon renames its zones and has them advertised anew. It is set
// while the zones run; any thread may use it.
class DeviceRenamer {
 public:
  using Handler = std::function<void(const std::string& name)>;

  // An empty one before the zones are destroyed: this waits for a rename in progress.
  void Set(Handler rename) {
    const std::lock_guard lock(mutex_);
    rename_ = std::move(rename);
  }

  // False, and nothing is done, while there is none.
  bool Rename(const std::string& name) {
    // Held during the call, so that the zones cannot go while they are renamed.
    const std::lock_guard lock(mutex_);
    if (rename_) rename_(name);
    return static_cast<bool>(rename_);
  }

 private:
  std::mutex mutex_;
  Handler rename_;
};

}  // namespace airplay
