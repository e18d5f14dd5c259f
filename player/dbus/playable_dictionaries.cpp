#include "player/dbus/playable_dictionaries.h"

#include <algorithm>
#include <concepts>
#include <string_view>

#include "player/model/metadata_fields.h"
#include "utility/debug_log.h"
#include "utility/expect.h"
#include "utility/gdbus.h"

namespace orvik {
namespace {

struct FormatField {
  template <typename T>
  using Member = T OVKPlayableFormat::*;

  const char* key;
  std::variant<Member<std::string>, Member<uint32_t>, Member<uint8_t>, Member<bool>> member;
};

constexpr FormatField kFormatFields[] = {
    {format_keys::kCodec, &OVKPlayableFormat::codec},
    {format_keys::kSamplingRate, &OVKPlayableFormat::rate_in_hz},
    {format_keys::kChannels, &OVKPlayableFormat::channels},
    {format_keys::kBitsPerSample, &OVKPlayableFormat::bits_per_sample},
    {format_keys::kSinkBufferMs, &OVKPlayableFormat::sink_buffer_ms},
    {format_keys::kUnmuteDelayMs, &OVKPlayableFormat::unmute_delay_ms},
    {format_keys::kGaplessEnabled, &OVKPlayableFormat::gapless_enabled},
    {format_keys::kSignedSample, &OVKPlayableFormat::signed_sample},
    {format_keys::kLittleEndianSample, &OVKPlayableFormat::little_endian_sample},
};

int64_t GetNumberFromVariant(GVariant* value) {
  switch (g_variant_classify(value)) {
    case G_VARIANT_CLASS_BYTE:
      return g_variant_get_byte(value);
    case G_VARIANT_CLASS_INT16:
      return g_variant_get_int16(value);
    case G_VARIANT_CLASS_UINT16:
      return g_variant_get_uint16(value);
    case G_VARIANT_CLASS_INT32:
      return g_variant_get_int32(value);
    case G_VARIANT_CLASS_UINT32:
      return g_variant_get_uint32(value);
    case G_VARIANT_CLASS_INT64:
      return g_variant_get_int64(value);
    case G_VARIANT_CLASS_UINT64:
      DebugLog::Output(DebugLog::WARNING, "GetNumberFromVariant: UINT64->int64_t\n");
      return static_cast<int64_t>(g_variant_get_uint64(value));
    default:
      DebugLog::Output(DebugLog::ERROR, "GetNumberFromVariant: Not a number\n");
      return 0;
  }
}

bool GetBooleanFromVariant(GVariant* value) {
  return OVK_EXPECT(g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) && g_variant_get_boolean(value);
}

// Each says whether it has written the field.
template <std::integral Number>
bool Read(GVariant* value, Number& field) {
  field = static_cast<Number>(GetNumberFromVariant(value));
  return true;
}

bool Read(GVariant* value, bool& field) {
  field = GetBooleanFromVariant(value);
  return true;
}

bool Read(GVariant* value, std::string& field) {
  const GVariantClass type = g_variant_classify(value);
  if (type != G_VARIANT_CLASS_STRING && type != G_VARIANT_CLASS_OBJECT_PATH) return false;
  field = g_variant_get_string(value, nullptr);
  return true;
}

template <typename T>
bool Read(GVariant* value, std::optional<T>& field) {
  T read{};
  if (!Read(value, read)) return false;
  field = std::move(read);
  return true;
}

template <typename Record, typename Field, size_t N>
Record ReadDictionary(GVariant* dictionary, const Field (&fields)[N], const char* who) {
  Record record;
  if (!OVK_EXPECT(dictionary != nullptr)) return record;
  ForEachEntry(dictionary, [&](const char* key, GVariant* value) {
    const Field* field = std::ranges::find(fields, std::string_view(key), &Field::key);
    if (field == std::end(fields)) {
      DebugLog::Output(DebugLog::WARNING, "%s: unrecognised key %s\n", who, key);
    } else if (!std::visit([&](auto member) { return Read(value, record.*member); }, field->member)) {
      DebugLog::Output(DebugLog::ERROR, "%s: %s is not a string\n", who, key);
    }
  });
  return record;
}

}  // namespace

OVKPlayableMetadata VariantToMetadata(GVariant* dictionary) {
  return ReadDictionary<OVKPlayableMetadata>(dictionary, kMetadataFields, "VariantToMetadata");
}

OVKPlayableFormat VariantToFormat(GVariant* dictionary) {
  return ReadDictionary<OVKPlayableFormat>(dictionary, kFormatFields, "VariantToFormat");
}

}  // namespace orvik
