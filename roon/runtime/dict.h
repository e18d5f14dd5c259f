#pragma once

#include <algorithm>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "roon/runtime/dict_keys.h"

namespace orvik::roon {

// A cuckoo hash table, used through the RC__dict_ functions below. Its slot order is the order of the records
// in discovery packets and of the members in "get_info". It does not lock.
template <typename Keys, typename Value>
struct RC__Dict {
  using Key = typename Keys::Key;
  using Entry = std::pair<Key, Value>;

  static constexpr size_t kFirstTableSize = 8;
  // Keys from the network can be made to collide in both hashes, and then no table is large enough. Past this
  // size, a sparse dictionary stops growing and keeps such keys behind its two tables.
  static constexpr size_t kFreeGrowthLimit = 1024;
  static constexpr size_t kMostSlotsPerEntry = 8;

  size_t slot_of(const Key& key, int table) const {
    return (table - 1) * table_size + Keys::hash(key, table) % table_size;
  }

  std::optional<size_t> find(const Key& key) const {
    if (slots.empty()) return std::nullopt;
    const auto holds_key = [&](size_t slot) { return slots[slot] && Keys::equal(slots[slot]->first, key); };
    for (const int table : {1, 2}) {
      if (const size_t slot = slot_of(key, table); holds_key(slot)) return slot;
    }
    for (size_t slot = 2 * table_size; slot < slots.size(); ++slot) {
      if (holds_key(slot)) return slot;
    }
    return std::nullopt;
  }

  // Stores an entry whose key is new.
  void place(std::optional<Entry> homeless) {
    if (slots.empty()) resize(kFirstTableSize);
    for (size_t round = 0; round < 2 * table_size; ++round) {
      for (const int table : {1, 2}) {
        std::swap(homeless, slots[slot_of(homeless->first, table)]);
        if (!homeless) return;
      }
    }
    if (table_size >= std::max(kFreeGrowthLimit, kMostSlotsPerEntry * count)) {
      slots.push_back(std::move(homeless));
      return;
    }
    resize(2 * table_size);
    place(std::move(homeless));
  }

  void resize(size_t new_table_size) {
    table_size = new_table_size;
    for (auto& entry : std::exchange(slots, std::vector<std::optional<Entry>>(2 * table_size))) {
      if (entry) place(std::move(entry));
    }
  }

  std::vector<std::optional<Entry>> slots;  // table 1, table 2, then the keys that fit in neither
  size_t table_size = 0;
  size_t count = 0;
};

// Replaces the entry of an equal key.
template <typename Keys, typename Value>
void RC__dict_insert(RC__Dict<Keys, Value>& dict, typename Keys::Key key, std::type_identity_t<Value> value) {
  const auto slot = dict.find(key);
  std::pair entry(std::move(key), std::move(value));
  if (slot) {
    dict.slots[*slot] = std::move(entry);
  } else {
    ++dict.count;
    dict.place(std::move(entry));
  }
}

// Null when absent; valid until the dictionary changes.
template <typename Keys, typename Value>
const Value* RC__dict_lookup(const RC__Dict<Keys, Value>& dict, const typename Keys::Key& key) {
  const auto slot = dict.find(key);
  return slot ? &dict.slots[*slot]->second : nullptr;
}

template <typename Keys, typename Value>
bool RC__dict_remove(RC__Dict<Keys, Value>& dict, const typename Keys::Key& key) {
  const auto slot = dict.find(key);
  if (!slot) return false;
  dict.slots[*slot].reset();
  --dict.count;
  return true;
}

template <typename Keys, typename Value>
size_t RC__dict_count(const RC__Dict<Keys, Value>& dict) {
  return dict.count;
}

// The next entry in slot order, or null at the end. `position` starts at 0 and is moved past the entry.
template <typename Keys, typename Value>
const typename RC__Dict<Keys, Value>::Entry* RC__dict_iterate(const RC__Dict<Keys, Value>& dict,
                                                              size_t& position) {
  while (position < dict.slots.size()) {
    if (const auto& slot = dict.slots[position++]) return &*slot;
  }
  return nullptr;
}

// Calls visit(key, value) in slot order. Stops at, and returns, the first result that is not 0.
template <typename Keys, typename Value, typename Visit>
int RC__dict_foreach(const RC__Dict<Keys, Value>& dict, Visit visit) {
  size_t position = 0;
  while (const auto* entry = RC__dict_iterate(dict, position)) {
    if (const int result = visit(entry->first, entry->second)) return result;
  }
  return 0;
}

template <typename Keys, typename Value>
void RC__dict_clear(RC__Dict<Keys, Value>& dict) {
  for (auto& entry : dict.slots) entry.reset();
  dict.count = 0;
}

}  // namespace orvik::roon
