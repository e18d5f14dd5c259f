#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace airplay {

// Where a new name of the device goes: the daemon renames its zones and has them advertised anew. It is set
// while the zones run; any thread may use it. The platform may rename the device before the zones are set
// up, once the daemon is on the bus: that name is kept, and the zones take it when they are.
class DeviceRenamer {
 public:
  using Handler = std::function<void(const std::string& name)>;

  // A name asked for while there was none is handed to `rename` at once. An empty one before the zones are
  // destroyed: this waits for a rename in progress.
  void Set(Handler rename) {
    const std::lock_guard lock(mutex_);
    rename_ = std::move(rename);
    if (rename_ && awaited_) rename_(*std::exchange(awaited_, std::nullopt));
  }

  // False while there is none: the name is then kept for the next Set, the last one asked for.
  bool Rename(const std::string& name) {
    // Held during the call, so that the zones cannot go while they are renamed.
    const std::lock_guard lock(mutex_);
    if (!rename_) {
      awaited_ = name;
      return false;
    }
    rename_(name);
    return true;
  }

 private:
  std::mutex mutex_;
  Handler rename_;
  std::optional<std::string> awaited_;
};

}  // namespace airplay
