#pragma once

#include <optional>
#include <string_view>

namespace airplay {

enum INIFlags { kINIFlag_Section = 1, kINIFlag_Property = 2 };

// [name "value"] or name = value, borrowed from the text.
struct INIEntry {
  INIFlags flags = kINIFlag_Property;
  std::string_view name;
  std::optional<std::string_view> value;
};

// Takes the next entry off `text`, skipping comments and lines that make no sense. False at the end.
bool INIGetNext(std::string_view& text, INIEntry& entry);

}  // namespace airplay
