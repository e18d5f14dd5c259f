#pragma once

#include <variant>

#include "bus/codegen/dictionary_keys.h"
#include "player/model/ovkplayable.h"

namespace orvik {

// One field of OVKPlayableMetadata, for code that treats them all alike.
struct MetadataField {
  template <typename T>
  using Member = std::optional<T> OVKPlayableMetadata::*;

  const char* key;  // in a metadata dictionary; also the GObject name of the published property
  std::variant<Member<std::string>, Member<uint32_t>, Member<int64_t>> member;
};

#define OVK_METADATA_FIELD(member, key, property, flag) {key, &OVKPlayableMetadata::member},
inline constexpr MetadataField kMetadataFields[] = {
    OVK_METADATA_FIELDS(OVK_METADATA_FIELD, OVK_METADATA_FIELD)};
#undef OVK_METADATA_FIELD

}  // namespace orvik
