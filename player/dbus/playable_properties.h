#pragma once

// Writes the player's records into the properties of a published playable. All changes of one call are
// notified together.

#include <optional>
#include <string>

#include "bus/codegen/ovkdbus_codegen_playable.h"
#include "player/model/ovkplayable.h"

namespace orvik {

// Absent fields leave their properties alone. A track without a uid of its component's gets one made from its
// names. If anything has changed, MetaVersion goes up by one.
void UpdatePlayableMetadata(OVKDBusPlayable* object, const OVKPlayableMetadata& metadata);

void UpdatePlayableFormat(OVKDBusPlayable* object, const OVKPlayableFormat& format);

// A copy, since clients write the properties on another thread. Nothing for one that was never set.
std::optional<std::string> TextProperty(OVKDBusPlayable* object, const char* name);

}  // namespace orvik
