#pragma once

#include <map>
#include <string>

#include "action/machine.h"

namespace orvik {

// Values that are forgotten a fixed time after they were added.
template <typename Value>
class ExpiringMap {
 public:
  explicit ExpiringMap(std::chrono::milliseconds lifetime) : lifetime_(lifetime) {}

  Value* Find(const std::string& key) {
    const auto entry = entries_.find(key);
    return entry == entries_.end() ? nullptr : &entry->second.value;
  }

  // An entry that is there keeps its value and its age.
  Value& Add(const std::string& key, Value value, SteadyTime now) {
    return entries_.try_emplace(key, Entry{std::move(value), now}).first->second.value;
  }

  // Calls `expired` with the key and value of each entry that it removes.
  void Expire(SteadyTime now, const auto& expired) {
    std::erase_if(entries_, [&](const auto& entry) {
      if (now - entry.second.added <= lifetime_) return false;
      expired(entry.first, entry.second.value);
      return true;
    });
  }

 private:
  struct Entry {
    Value value;
    SteadyTime added;
  };

  const std::chrono::milliseconds lifetime_;
  std::map<std::string, Entry> entries_;
};

}  // namespace orvik
