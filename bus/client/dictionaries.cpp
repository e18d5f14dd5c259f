#include "bus/client/dictionaries.h"

#include <string_view>
#include <variant>

#include "bus/variants.h"
#include "utility/debug_log.h"
#include "utility/expect.h"
#include "utility/utf8.h"

namespace orvik {
namespace {

using Speaker = OVDBusSpeakerProperty;
using SpeakerText = decltype(Speaker::type);

struct SpeakerKey {
  std::string_view key;
  std::variant<uint32_t Speaker::*, bool Speaker::*, SpeakerText Speaker::*> field;
};

constexpr SpeakerKey kSpeakerKeys[] = {
    {"id", &Speaker::speaker_id},          {"type", &Speaker::type},
    {"modelid", &Speaker::model_id},       {"modelname", &Speaker::model_name},
    {"master", &Speaker::master},          {"mac", &Speaker::mac},
    {"dspversion", &Speaker::dsp_version}, {"rfversion", &Speaker::rf_version},
    {"position", &Speaker::position},      {"signalquality", &Speaker::signal_quality},
    {"status", &Speaker::status},          {"serial", &Speaker::serial},
};

bool Assign(GVariant* value, uint32_t& field) {
  const auto number = FromVariant<int32_t>(value);
  if (number) field = *number;
  return number.has_value();
}

bool Assign(GVariant* value, bool& field) {
  const auto flag = FromVariant<bool>(value);
  if (flag) field = *flag;
  return flag.has_value();
}

bool Assign(GVariant* value, SpeakerText& field) {
  if (!g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) return false;
  CopyUtf8(g_variant_get_string(value, nullptr), field);
  return true;
}

}  // namespace

bool ExpectDictionary(GVariant* array_param) {
  return OVK_EXPECT(g_variant_is_of_type(array_param, G_VARIANT_TYPE_VARDICT));
}

void ProcessSpeakerProperty(const char* key, GVariant* value, OVDBusSpeakerProperty& prop) {
  for (const SpeakerKey& known : kSpeakerKeys) {
    if (known.key == key && std::visit([&](auto field) { return Assign(value, prop.*field); }, known.field))
      return;
  }
  DebugLog::Output(DebugLog::WARNING, "GetSpeakerProperties: unrecognised key %s\n", key);
}

std::vector<OVDBusSpeakerProperty> ParseSpeakers(GVariant* speakers) {
  std::vector<OVDBusSpeakerProperty> records;
  if (!OVK_EXPECT(g_variant_is_container(speakers))) return records;
  ForEachChild(speakers, [&](GVariant* speaker) {
    if (!ExpectDictionary(speaker)) return;
    OVDBusSpeakerProperty& record = records.emplace_back();
    ForEachEntry(speaker,
                 [&](const char* key, GVariant* value) { ProcessSpeakerProperty(key, value, record); });
  });
  return records;
}

std::optional<Setting> ProcessSettings(GVariant* value) {
  switch (g_variant_classify(value)) {
    case G_VARIANT_CLASS_BOOLEAN:
      return Setting{OVDBUS_ACTION_SETTING_TYPE_BOOL, {.bool_value = g_variant_get_boolean(value) != FALSE}};
    case G_VARIANT_CLASS_INT32:
      return Setting{OVDBUS_ACTION_SETTING_TYPE_INT32, {.int32_value = g_variant_get_int32(value)}};
    case G_VARIANT_CLASS_DOUBLE:
      return Setting{OVDBUS_ACTION_SETTING_TYPE_DOUBLE, {.double_value = g_variant_get_double(value)}};
    case G_VARIANT_CLASS_STRING:
      return Setting{OVDBUS_ACTION_SETTING_TYPE_STRING,
                     {.string_value = g_variant_get_string(value, nullptr)}};
    default:
      DebugLog::Output(DebugLog::WARNING, "ProcessSettings: unrecognised variant type\n");
      return std::nullopt;
  }
}

}  // namespace orvik
