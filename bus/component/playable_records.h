#pragma once

// The bus forms of the metadata and format records. Variants are floating, and their text is valid UTF-8.

#include <glib.h>

#include <span>

#include "bus/ovdbus.h"

namespace orvik {

struct MetadataField {
  const char* key;
  const char* property;
  uint32_t flag;
  GVariant* (*value)(const OVDBusMetadata& metadata);  // null when the field is not set
};

inline constexpr char kMetaVersionProperty[] = "MetaVersion";

std::span<const MetadataField> MetadataFields();

// A null record gives the empty dictionary.
GVariant* MetadataToDictionary(const OVDBusMetadata* metadata);
GVariant* FormatToDictionary(const OVDBusAudioFormat* format);

// The OVDBUS_METADATA_FLAG_ bits for a playable's changed properties.
uint32_t MetadataFlags(GVariant* changed_properties);

}  // namespace orvik
