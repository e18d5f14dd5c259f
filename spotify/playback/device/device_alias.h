#pragma once

// Operations on the table of the device's further names.

#include <cstdint>
#include <string_view>

#include "spotify/core/device_records.h"

namespace orvik::spotify {

// Replaces the table; `extra_flags` are added to every alias.
void alias_set_all(AliasTable& table, const SpDeviceAliases& aliases, uint32_t extra_flags);
// False for an index outside the table.
bool alias_set_name(AliasTable& table, int index, std::string_view name);
int alias_count(const AliasTable& table);
// 1 or 0; -1 for no table or an index outside it.
int alias_in_use(const AliasTable* table, int index);

// On the wire aliases count from 1, and 0 is kSpNoAlias.
uint32_t alias_index_to_id(int index);
constexpr int alias_id_to_index(uint32_t id) { return static_cast<int>(id - 1); }

}  // namespace orvik::spotify
