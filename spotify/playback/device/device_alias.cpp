#include "spotify/playback/device/device_alias.h"

#include <algorithm>

#include "spotify/core/log.h"
#include "spotify/core/util_text.h"

namespace orvik::spotify {
namespace {

bool InTable(int index) { return static_cast<size_t>(index) < kSpMaxDeviceAliases; }

}  // namespace

void alias_set_all(AliasTable& table, const SpDeviceAliases& aliases, uint32_t extra_flags) {
  for (size_t i = 0; i < aliases.size(); ++i) {
    AliasEntry entry;
    if (aliases[i].name) AssignUtf8(entry.name, aliases[i].name);
    if (!entry.name.empty()) entry.flags = aliases[i].flags | extra_flags;
    table.entries[i] = entry;
  }
}

bool alias_set_name(AliasTable& table, int index, std::string_view name) {
  if (InTable(index)) AssignUtf8(table.entries[index].name, name);
  return InTable(index);
}

int alias_count(const AliasTable& table) {
  return std::count_if(table.entries.begin(), table.entries.end(),
                       [](const AliasEntry& entry) { return !entry.name.empty(); });
}

int alias_in_use(const AliasTable* table, int index) {
  return table && InTable(index) ? !table->entries[index].name.empty() : -1;
}

uint32_t alias_index_to_id(int index) {
  return SP_ASSERT(index >= -1) ? static_cast<uint32_t>(index) + 1 : 0;
}

}  // namespace orvik::spotify
