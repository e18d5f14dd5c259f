#pragma once

#include <algorithm>
#include <string>
#include <vector>

namespace orvik::roon {

// The types that the connected controllers have announced, in the order of their first appearance.
class ClientTypes {
 public:
  // Both say whether the set of types changed.
  bool add(const std::string& type) {
    const auto entry = find(type);
    if (entry != entries_.end()) {
      ++entry->count;
      return false;
    }
    entries_.push_back({type, 1});
    return true;
  }

  bool remove(const std::string& type) {
    const auto entry = find(type);
    if (entry == entries_.end() || --entry->count > 0) return false;
    entries_.erase(entry);
    return true;
  }

  std::vector<std::string> list() const {
    std::vector<std::string> types;
    for (const Entry& entry : entries_) types.push_back(entry.type);
    return types;
  }

 private:
  struct Entry {
    std::string type;
    int count;
  };

  std::vector<Entry>::iterator find(const std::string& type) {
    return std::ranges::find(entries_, type, &Entry::type);
  }

  std::vector<Entry> entries_;
};

}  // namespace orvik::roon
