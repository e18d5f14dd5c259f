#pragma once

// Checking and copying the integration's SpConfig.

#include "spotify/core/client_state.h"

namespace orvik::spotify {

// Logs what is wrong.
kSpError client_init_validate(const SpConfig& config);

// Of a configuration that has passed the check.
ConfigCopy CopyConfig(const SpConfig& config);

bool HasAlias(const SpDeviceAliases& aliases);

}  // namespace orvik::spotify
