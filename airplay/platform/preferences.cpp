/*
 * Loads a property list into memory at construction, answers reads from there and writes the whole
 * list back when a setting changes. The public methods take the mutex; UpdateZone and Update rely
 * on it being held and would deadlock if they took it again. PreparePreferencesPath makes the
 * directory that the file needs.
 */
#include "airplay/platform/preferences.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "airplay/support/value/plist_file.h"
#include "utility/log_priority.h"

namespace airplay {
namespace {

constexpr char kDirectory[] = "/home/ovmc/.raopd";
constexpr mode_t kDirectoryMode = 0775;

bool PrepareDirectory() {
  struct stat status;
  if (stat(kDirectory, &status) == 0) {
    if (S_ISDIR(status.st_mode)) return true;
    orvik::PrintLog(stderr, orvik::LogPriority::kError, "An  .raopd that is not a file already exists.\n");
  } else if (errno != ENOENT) {
    orvik::PrintLog(stderr, orvik::LogPriority::kError, "stat failed: %s\n", std::strerror(errno));
  } else {
    if (mkdir(kDirectory, kDirectoryMode) == 0) return true;
    orvik::PrintLog(stderr, orvik::LogPriority::kError, "mkdir failed to create settings directory.\n");
  }
  return false;
}

}  // namespace

// contents_ is loaded through path_, not the moved-from parameter, which relies on path_ being
// declared first.
Preferences::Preferences(std::string path)
    : path_(std::move(path)),
      contents_(DictionaryView(CFPropertyListCreateFromFilePath(path_)).Copy().value_or(Dictionary())) {}

std::optional<Value> Preferences::Get(std::string_view key) const {
  const std::lock_guard lock(mutex_);
  return ValueView(contents_.Find(key)).Copy();
}

OSStatus Preferences::Set(std::string_view key, Value value) {
  const std::lock_guard lock(mutex_);
  return Update(contents_, key, std::move(value));
}

std::optional<Value> Preferences::GetForZone(int zone, std::string_view key) const {
  const std::lock_guard lock(mutex_);
  return ValueView(DictionaryView(contents_.Find(zone)).Find(key)).Copy();
}

OSStatus Preferences::SetForZone(int zone, std::string_view key, Value value) {
  const std::lock_guard lock(mutex_);
  return UpdateZone(zone, key, std::move(value));
}

OSStatus Preferences::StoreForZone(int zone, std::string_view key, Value value) {
  const std::lock_guard lock(mutex_);
  // Both are kept: a failed Update leaves unsaved_ set, yet after the rollback memory matches the
  // file again, unless an earlier change had already failed to reach it.
  Dictionary before = contents_;
  const bool was_unsaved = unsaved_;
  const OSStatus err = UpdateZone(zone, key, std::move(value));
  if (err) {
    contents_ = std::move(before);
    unsaved_ = was_unsaved;
  }
  return err;
}

OSStatus Preferences::UpdateZone(int zone, std::string_view key, Value value) {
  Value* settings = contents_.Find(zone);
  // A zone without settings, or with something other than a dictionary under its number, starts
  // from an empty one.
  if (!settings || !settings->As<Dictionary>()) settings = &contents_.Set(zone, Dictionary());
  return Update(*settings->As<Dictionary>(), key, std::move(value));
}

OSStatus Preferences::Update(Dictionary& dictionary, std::string_view key, Value value) {
  // The file is in flash memory, which wears.
  if (const Value* old = dictionary.Find(key); old && *old == value && !unsaved_) return kNoErr;
  dictionary.Set(key, std::move(value));
  // Writes all of contents_, so dictionary has to be part of it, and a success also saves changes
  // left over from failed writes.
  const OSStatus err = CFPropertyListWriteToFilePath(contents_, "raw-binary1", path_);
  unsaved_ = err != kNoErr;
  return err;
}

std::optional<std::string> PreparePreferencesPath() {
  if (!PrepareDirectory()) return std::nullopt;
  return std::string(kDirectory) + "/raopd.plist";
}

}  // namespace airplay
