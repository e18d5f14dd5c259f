#include "airplay/support/store/preferences.h"

#include <map>
#include <mutex>

#include "airplay/support/system/paths.h"
#include "airplay/support/value/containers.h"
#include "airplay/support/value/plist_file.h"

namespace airplay {
namespace {

// The dictionaries read so far, by application name.
struct Cache {
  std::mutex mutex;
  std::map<std::string, Dictionary> applications;
};

Cache& TheCache() {
  // Never destroyed: logging reads preferences, and may do so while the process exits.
  static Cache& cache = *new Cache;
  return cache;
}

std::string NameOf(std::string_view appID) {
  return std::string(appID == kCFPreferencesCurrentApplication ? program_invocation_short_name : appID);
}

std::string Directory() { return GetHomePath() + "/Library/Preferences"; }
std::string PathOf(std::string_view appID) { return Directory() + "/" + NameOf(appID) + ".plist"; }

Dictionary& LoadLocked(std::string_view appID) {
  const auto [entry, isNew] = TheCache().applications.try_emplace(NameOf(appID));
  if (isNew)
    entry->second =
        DictionaryView(CFPropertyListCreateFromFilePath(PathOf(appID))).Copy().value_or(Dictionary());
  return entry->second;
}

}  // namespace

std::optional<Value> CFPreferencesCopyAppValue_compat(const Value& key, std::string_view appID) {
  const std::lock_guard lock(TheCache().mutex);
  return ValueView(LoadLocked(appID).Find(key)).Copy();
}

void CFPreferencesSetAppValue_compat(const Value& key, std::optional<Value> value, std::string_view appID) {
  const std::lock_guard lock(TheCache().mutex);
  Dictionary& preferences = LoadLocked(appID);
  if (value) {
    preferences.Set(key, std::move(*value));
  } else {
    preferences.Remove(key);
  }
  mkpath(Directory(), 0700, 0700);
  CFPropertyListWriteToFilePath(preferences, "binary1", PathOf(appID));
}

Array CFPreferencesCopyKeyList_compat(std::string_view appID) {
  const std::lock_guard lock(TheCache().mutex);
  return CFDictionaryCopyKeys(LoadLocked(appID));
}

bool CFPreferencesAppSynchronize_compat(std::string_view appID) {
  const std::lock_guard lock(TheCache().mutex);
  TheCache().applications.erase(NameOf(appID));
  return true;
}

}  // namespace airplay
