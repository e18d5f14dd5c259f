#pragma once

#include "airplay/support/base/status.h"
#include "airplay/support/value/value.h"

namespace airplay {

// Where the section [name "value"] goes in the root.
enum class INISectionLayout {
  kList,    // root[name] is an array of all such sections.
  kDotted,  // root["name.value"]
  kNested,  // root[name][value]
};

// Properties before the first section go into the root itself, not into a section under "".
constexpr uint32_t kINIFlag_MergeGlobals = 0x1;

// With a `valueKey`, each section also holds its header's value under that key. kUnknownErr if not UTF-8.
std::optional<Dictionary> CFDictionaryCreateWithINIBytes(std::string_view text, uint32_t flags,
                                                         INISectionLayout layout,
                                                         std::string_view valueKey = {},
                                                         OSStatus* err = nullptr);

}  // namespace airplay
