#pragma once

// The device's identity, set once by SpInit and read by every module. Texts that are not set read as empty.

#include <cstdint>

#include "spotify/core/device_records.h"

namespace orvik::spotify {

// The texts and the alias table must outlive the client.
void devcfg_set(const DeviceConfigInput& config);

const char* devcfg_brand_name();
const char* devcfg_model_name();
const char* devcfg_client_id();
const char* devcfg_device_id();
const char* devcfg_identity_text();
const char* devcfg_platform_string();
int32_t devcfg_device_type();
const char* devcfg_device_type_name();
uint32_t devcfg_product_id();
const AliasTable* devcfg_aliases();

}  // namespace orvik::spotify
