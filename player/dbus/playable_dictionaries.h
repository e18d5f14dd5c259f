#pragma once

// Reads the a{sv} arguments of StartPlayback and QueueItem. Neither fails: what cannot be used is logged. A
// number may have any integer type and is cut to its field's width; anything else counts as 0, or as false
// for a flag. An unknown key, or a text key without a string, is ignored.

#include <glib.h>

#include "player/model/ovkplayable.h"

namespace orvik {

OVKPlayableMetadata VariantToMetadata(GVariant* dictionary);
OVKPlayableFormat VariantToFormat(GVariant* dictionary);

}  // namespace orvik
