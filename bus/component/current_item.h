#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "bus/codegen/ovkdbus_codegen_playable.h"
#include "bus/ovdbus.h"
#include "bus/variants.h"

namespace orvik {

// The playable that the player's queue names as current. The bus callbacks' thread replaces it; any thread
// reads and writes its metadata.
class CurrentItem {
 public:
  // Null for none. Returns the previous one.
  GPtr<OVKDBusPlayable> Replace(GPtr<OVKDBusPlayable> playable);
  // Notes that the player has withdrawn the object, if it is the current one.
  void MarkRemoved(const std::string& object_path);

  // From the proxy's cache.
  template <typename T>
  std::optional<T> Property(const char* name) const {
    const std::lock_guard lock(component_mutex_);
    return current_item_ ? CachedProperty<T>(current_item_.get(), name) : std::nullopt;
  }

  // Writes the fields that are set and differ, then MetaVersion, without waiting for the player.
  bool SetMetadata(const OVDBusMetadata& metadata);

 private:
  bool AlreadyHolds(const char* property, GVariant* value) const;

  mutable std::mutex component_mutex_;
  GPtr<OVKDBusPlayable> current_item_;
  bool current_item_removed_ = false;
  std::map<std::string_view, GPtr<GVariant>> last_written_;  // to the current item, by property
};

}  // namespace orvik
