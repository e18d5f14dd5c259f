/*
 * Translates metadata and audio formats into D-Bus dictionaries, and changed property names back
 * into flag bits. One table, expanded from a macro list, ties a metadata field's dictionary key,
 * property name, flag and reader together, so the conversions here and CurrentItem's writes agree
 * on the fields.
 */
#include "bus/component/playable_records.h"

#include "bus/codegen/dictionary_keys.h"
#include "bus/variants.h"

namespace orvik {
namespace {

// A null pointer means not set. Empty text and a pointer to 0 are values and are sent.
GVariant* FieldValue(const char* text) { return text ? ToVariant(text) : nullptr; }
GVariant* FieldValue(const uint32_t* number) { return number ? ToVariant(*number) : nullptr; }

// Turns a list entry into a table row. The captureless lambda becomes a plain function pointer,
// and the member's type picks the FieldValue overload.
#define FIELD(member, key, property, flag)      \
  {key, #property, OVDBUS_METADATA_FLAG_##flag, \
   [](const OVDBusMetadata& metadata) { return FieldValue(metadata.member); }},
constexpr MetadataField kMetadataFields[] = {OVK_METADATA_FIELDS(FIELD, FIELD)};
#undef FIELD

class DictionaryBuilder {
 public:
  // Naming the type up front lets End build a valid dictionary even without entries.
  DictionaryBuilder() { g_variant_builder_init(&builder_, G_VARIANT_TYPE_VARDICT); }
  // The builder owns heap memory, which a copied struct would free twice.
  DictionaryBuilder(const DictionaryBuilder&) = delete;
  DictionaryBuilder& operator=(const DictionaryBuilder&) = delete;
  ~DictionaryBuilder() { g_variant_builder_clear(&builder_); }

  void Add(const char* key, const auto& value) {
    g_variant_builder_add(&builder_, "{sv}", key, ToVariant(value));
  }
  GVariant* End() { return g_variant_builder_end(&builder_); }

 private:
  GVariantBuilder builder_;
};

}  // namespace

// The table is static, so CurrentItem can key its map by views of these property names.
std::span<const MetadataField> MetadataFields() { return kMetadataFields; }

GVariant* MetadataToDictionary(const OVDBusMetadata* metadata) {
  DictionaryBuilder dictionary;
  if (!metadata) return dictionary.End();
  for (const MetadataField& field : kMetadataFields) {
    if (GVariant* value = field.value(*metadata)) dictionary.Add(field.key, value);
  }
  return dictionary.End();
}

GVariant* FormatToDictionary(const OVDBusAudioFormat* format) {
  DictionaryBuilder dictionary;
  if (!format) return dictionary.End();
  dictionary.Add(format_keys::kSinkBufferMs, format->sink_buffer_ms);
  dictionary.Add(format_keys::kSamplingRate, format->sampling_rate_hz);
  dictionary.Add(format_keys::kBitsPerSample, format->bits_per_sample);
  // Unlike unset metadata, a missing codec is sent, as empty text.
  dictionary.Add(format_keys::kCodec, format->codec ? format->codec : "");
  dictionary.Add(format_keys::kChannels, format->channels);
  dictionary.Add(format_keys::kGaplessEnabled, format->gapless_enabled);
  dictionary.Add(format_keys::kSignedSample, format->signed_sample);
  dictionary.Add(format_keys::kLittleEndianSample, format->little_endian_sample);
  dictionary.Add(format_keys::kUnmuteDelayMs, format->unmute_delay_ms);
  return dictionary.End();
}

uint32_t MetadataFlags(GVariant* changed_properties) {
  uint32_t flags = 0;
  // Bits add up: a change of two known fields sets both flags, and unknown names add nothing.
  ForEachEntry(changed_properties, [&](std::string_view property, GVariant*) {
    if (property == kMetaVersionProperty) flags |= OVDBUS_METADATA_FLAG_META_VERSION;
    for (const MetadataField& field : kMetadataFields) {
      if (property == field.property) flags |= field.flag;
    }
  });
  return flags;
}

}  // namespace orvik
