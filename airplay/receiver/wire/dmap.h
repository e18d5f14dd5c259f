#pragma once

#include <optional>

#include "airplay/support/base/bytes.h"
#include "airplay/support/value/value.h"

namespace airplay {

// Reads the 'mlit' item in which a sender describes a track, into the dictionary of the session property
// "metaData". Unknown items and items of the wrong size are skipped.
std::optional<Dictionary> ParseDMAPMetadata(ByteView body);

}  // namespace airplay
