#pragma once

// The platform's speaker dictionaries and the action service's setting dictionaries.

#include <glib.h>

#include <optional>
#include <vector>

#include "bus/ovdbus.h"

namespace orvik {

// Whether the variant is an a{sv}; logs when it is not.
bool ExpectDictionary(GVariant* array_param);

// Applies one entry of a speaker's dictionary. An unknown key or a wrong type is logged and ignored.
void ProcessSpeakerProperty(const char* key, GVariant* value, OVDBusSpeakerProperty& prop);

// One record for each dictionary in the container.
std::vector<OVDBusSpeakerProperty> ParseSpeakers(GVariant* speakers);

struct Setting {
  OVDBusActionSettingType type = OVDBUS_ACTION_SETTING_TYPE_BOOL;
  OVDBusActionSettingValue value = {.bool_value = false};
};

// A string value points into the variant.
std::optional<Setting> ProcessSettings(GVariant* value);

}  // namespace orvik
