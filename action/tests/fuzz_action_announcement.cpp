// Any text as an announcement's payload: what is signalled must be what is kept.

#include "action/settings_map.h"
#include "utility/bytes.h"
#include "utility/debug_log.h"
#include "utility/expect.h"

using namespace orvik;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DebugLog::debug_level_ = DebugLog::CRITICAL;
  SettingsMap settings;
  const Settings changes =
      settings.ProcessAnnouncement("mediacenter", "SettingChanged", std::string(AsText({data, size})));
  for (const auto& [id, value] : changes) OVK_ASSERT(settings.GetSetting(id) == value);
  return 0;
}
