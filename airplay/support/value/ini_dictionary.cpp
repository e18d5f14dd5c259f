#include "airplay/support/value/ini_dictionary.h"

#include "airplay/support/base/status_or.h"
#include "airplay/support/text/ini.h"
#include "airplay/support/value/strings.h"

namespace airplay {
namespace {

template <typename Container>
Container& Ensure(Dictionary& root, std::string_view key) {
  Value* existing = root.Find(key);
  return *(existing && existing->As<Container>() ? *existing : root.Set(key, Container()))
              .template As<Container>();
}

Value& AddSection(Dictionary& root, const INIEntry& header, INISectionLayout layout) {
  if (layout == INISectionLayout::kList) return Ensure<Array>(root, header.name).emplace_back(Dictionary());
  if (layout == INISectionLayout::kNested)
    return Ensure<Dictionary>(root, header.name).Set(header.value.value_or(""), Dictionary());
  return root.Set(StringF(header.value ? "%s.%s" : "%s", header.name, header.value.value_or("")),
                  Dictionary());
}

}  // namespace

std::optional<Dictionary> CFDictionaryCreateWithINIBytes(std::string_view text, uint32_t flags,
                                                         INISectionLayout layout, std::string_view valueKey,
                                                         OSStatus* err) {
  Dictionary root;
  Dictionary* section = (flags & kINIFlag_MergeGlobals) ? &root : nullptr;
  for (INIEntry entry; INIGetNext(text, entry);) {
    const auto value = CFStringCreateWithBytes(entry.value.value_or(""));
    if (!value || !CFStringCreateWithBytes(entry.name)) return WithStatus(err, kUnknownErr, std::nullopt);
    if (entry.flags == kINIFlag_Section) {
      section = AddSection(root, entry, layout).As<Dictionary>();
      if (entry.value && !valueKey.empty()) section->Set(valueKey, *value);
    } else {
      if (!section) section = &Ensure<Dictionary>(root, "");
      section->Set(entry.name, *value);
    }
  }
  return WithStatus(err, kNoErr, std::move(root));
}

}  // namespace airplay
