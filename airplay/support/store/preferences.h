#pragma once

#include "airplay/support/value/value.h"

namespace airplay {

// Preferences of an application, in ~/Library/Preferences/<id>.plist. Cached, written through, thread-safe.

// Stands for the name under which the program was started.
constexpr std::string_view kCFPreferencesCurrentApplication = "kCFPreferencesCurrentApplication";

std::optional<Value> CFPreferencesCopyAppValue_compat(const Value& key, std::string_view appID);

// None removes the key. If the file cannot be written the change is kept in memory only.
void CFPreferencesSetAppValue_compat(const Value& key, std::optional<Value> value, std::string_view appID);
Array CFPreferencesCopyKeyList_compat(std::string_view appID);

// Drops the cache, so that changes by other processes are seen.
bool CFPreferencesAppSynchronize_compat(std::string_view appID);

}  // namespace airplay
