// A signal's parameters, written in GVariant's text form, through every handler of the client.

#include <cstring>

#include "bus/api/callback_adapters.h"
#include "bus/client/client_signals.h"
#include "utility/debug_log.h"
#include "utility/glib_ptr.h"

using namespace orvik;

namespace {

// A serial that is too long gets cut, and a cut inside a multibyte character would leave invalid
// UTF-8. The -1 reads up to the NUL.
void CheckSpeakers(const char*, uint32_t count, const OVDBusSpeakerProperty* speakers, void*) {
  for (const auto& speaker : std::span(speakers, count))
    OVK_ASSERT(g_utf8_validate(speaker.serial, -1, nullptr));
}

void CheckSetting(const char*, OVDBusActionSettingType type, OVDBusActionSettingValue value, void*) {
  // The value is a union, so string_value may be read for this type alone.
  if (type == OVDBUS_ACTION_SETTING_TYPE_STRING) OVK_ASSERT(g_utf8_validate(value.string_value, -1, nullptr));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DebugLog::debug_level_ = DebugLog::CRITICAL;
  const std::string text(AsText({data, size}));
  // The parser expects UTF-8. Both calls stop at the first NUL, so whatever follows it in the
  // input is ignored.
  if (!g_utf8_validate(text.c_str(), -1, nullptr)) return 0;
  const auto parameters = Adopt(g_variant_parse(nullptr, text.c_str(), nullptr, nullptr, nullptr));
  // The parameters of a D-Bus signal are a tuple, so other values could not reach a handler.
  if (!parameters || !g_variant_is_of_type(parameters.get(), G_VARIANT_TYPE_TUPLE)) return 0;

  OVDBusClientObserverType observer(
      {.on_speaker_config_changed = CheckSpeakers, .on_setting_changed = CheckSetting});
  for (const auto handle : {HandlePlayerRestarted, HandleHostnameChanged, HandleOutputCorrectionChanged,
                            HandleSpeakerConfigChanged, HandleSettingChange}) {
    handle(parameters.get(), observer);
  }
  return 0;
}
