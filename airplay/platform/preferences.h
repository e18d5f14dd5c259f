#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "airplay/support/base/status.h"
#include "airplay/support/value/value.h"

namespace airplay {

// The daemon's settings: one property list, with a dictionary for each zone under the zone's number. It
// holds passwords and the pairing keys, so only its owner can read it. Any thread may use it.
//
// Every change replaces the file. When that fails the change still holds until the program ends, unless
// it was stored with StoreForZone.
class Preferences {
 public:
  // A missing or unreadable file counts as empty.
  explicit Preferences(std::string path);

  std::optional<Value> Get(std::string_view key) const;
  OSStatus Set(std::string_view key, Value value);

  std::optional<Value> GetForZone(int zone, std::string_view key) const;
  OSStatus SetForZone(int zone, std::string_view key, Value value);
  // For a setting that a sender asked for and is told the outcome of: when the file cannot hold the change,
  // it does not hold in memory either.
  OSStatus StoreForZone(int zone, std::string_view key, Value value);

 private:
  OSStatus UpdateZone(int zone, std::string_view key, Value value);
  OSStatus Update(Dictionary& dictionary, std::string_view key, Value value);

  const std::string path_;
  mutable std::mutex mutex_;
  Dictionary contents_;
  bool unsaved_ = false;
};

// The file's path, once its directory is there. Otherwise the reason has been printed.
std::optional<std::string> PreparePreferencesPath();

}  // namespace airplay
