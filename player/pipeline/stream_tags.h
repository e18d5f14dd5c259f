#pragma once

#include <gst/gst.h>

#include "player/model/ovkplayable.h"

namespace orvik {

// Takes the tags that have a metadata field into `metadata`. True if that changed it.
bool MergeTags(const GstTagList* tags, OVKPlayableMetadata& metadata);

}  // namespace orvik
