#include "spotify/playback/device/device_config.h"

#include "spotify/core/version.h"
#include "utility/text.h"

namespace orvik::spotify {
namespace {

struct DeviceConfig : DeviceConfigInput {
  FixedText<225> platform_string;
};

// One per process, like the client that it describes.
DeviceConfig device_config;

const char* OrEmpty(const char* text) { return text ? text : ""; }

}  // namespace

void devcfg_set(const DeviceConfigInput& config) {
  device_config = {config, {}};
  device_config.platform_string = StringPrintf("Partner %.48s %s", kPartnerName, devcfg_identity_text());
}

const char* devcfg_brand_name() { return OrEmpty(device_config.brand_name); }
const char* devcfg_model_name() { return OrEmpty(device_config.model_name); }
const char* devcfg_client_id() { return OrEmpty(device_config.client_id); }
const char* devcfg_device_id() { return OrEmpty(device_config.device_id); }
const char* devcfg_identity_text() { return OrEmpty(device_config.identity_text); }
const char* devcfg_platform_string() { return device_config.platform_string.c_str(); }
int32_t devcfg_device_type() { return device_config.device_type; }
uint32_t devcfg_product_id() { return device_config.product_id; }
const AliasTable* devcfg_aliases() { return device_config.aliases; }

const char* devcfg_device_type_name() {
  const char* name = DeviceTypeName(device_config.device_type);
  return name ? name : "UNKNOWN";
}

}  // namespace orvik::spotify
