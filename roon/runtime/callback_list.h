#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include "roon/runtime/list.h"

namespace orvik::roon {

// Names a registered callback, for removing it. Never 0.
using RC__CallbackId = uint64_t;

// Callbacks in the order of their registration. It does not lock; its owner does.
template <typename... Arguments>
class RC__CallbackList {
 public:
  using Callback = std::function<void(Arguments...)>;

  RC__CallbackId add(Callback callback) {
    entries_.push_back({++last_id_, std::move(callback)});
    return last_id_;
  }

  bool remove(RC__CallbackId id) { return RC__list_remove_by_data(entries_, id, &Entry::id); }
  void clear() { entries_.clear(); }

  void invoke(Arguments... arguments) const {
    for (const Entry& entry : entries_) entry.callback(arguments...);
  }

 private:
  struct Entry {
    RC__CallbackId id;
    Callback callback;
  };

  RC__List<Entry> entries_;
  RC__CallbackId last_id_ = 0;
};

}  // namespace orvik::roon
