#include "airplay/receiver/wire/supported_commands.h"

#include "airplay/support/value/containers.h"
#include "airplay/support/value/conversions.h"
#include "airplay/support/value/plist_file.h"

namespace airplay {
namespace {

constexpr uint32_t kLiveBroadcastElements = 896;
constexpr uint32_t kTrackElements = 1920;

// By the sender's command number: play, pause, toggle, stop, next, previous, shuffle, repeat.
constexpr uint32_t kElementOfCommand[] = {2, 1, 4, 0, 8, 16, 32, 64};

}  // namespace

uint32_t ParseSupportedCommands(const Array& commands, bool isLiveBroadcast) {
  uint32_t elements = isLiveBroadcast ? kLiveBroadcastElements : kTrackElements;
  for (const Value& serialised : commands) {
    const std::optional<Value> info = CFCreateWithPlistBytes(CFGetData(serialised), CFTypeID::kDictionary);
    OSStatus err = kNoErr;
    const int64_t command =
        CFDictionaryGetInt64Ranged(info, "kCommandInfoCommandKey", 0, std::size(kElementOfCommand) - 1, &err);
    if (!err && CFDictionaryGetInt64(info, "kCommandInfoEnabledKey") != 0) {
      elements |= kElementOfCommand[command];
    }
  }
  return elements;
}

}  // namespace airplay
