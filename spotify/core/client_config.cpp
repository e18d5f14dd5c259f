#include "spotify/core/client_config.h"

#include <algorithm>

#include "spotify/core/crypto.h"
#include "spotify/core/log.h"
#include "spotify/core/util_bytes.h"
#include "spotify/core/util_text.h"
#include "spotify/core/version.h"
#include "spotify/playback/device/device_alias.h"

namespace orvik::spotify {
namespace {

constexpr size_t kMaxPartnerNameLength = 48;
constexpr size_t kMaxBrandNameLength = decltype(ConfigCopy::brand_name)::kMaxLength;
constexpr size_t kMaxModelNameLength = decltype(ConfigCopy::model_name)::kMaxLength;
constexpr size_t kMaxClientIdLength = decltype(ConfigCopy::client_id)::kMaxLength;
constexpr size_t kMaxScopeLength = decltype(ConfigCopy::scope)::kMaxLength;
constexpr size_t kMaxOsVersionLength = decltype(ConfigCopy::os_version)::kMaxLength;

constexpr std::string_view kNameCharacters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789.-_";
constexpr std::string_view kScopeCharacters = "abcdefghijklmnopqrstuvwxyz0123456789,-_";
constexpr std::string_view kHexCharacters = "0123456789abcdefABCDEF";

bool IsSet(const char* text) { return text && *text; }
const char* ScopeOf(const SpConfig& config) { return IsSet(config.scope) ? config.scope : "streaming"; }

bool NeedsHostName(const SpConfig& config) {
  return config.zeroconf_serve == kSpZeroConfServeAll || config.zeroconf_serve == kSpZeroConfServeMdnsOnly;
}

bool CheckLength(const char* label, std::string_view text, size_t limit) {
  if (text.size() > limit) SP_LOG(kLogError, "%s must not be longer than %zu characters", label, limit);
  return text.size() <= limit;
}

bool CheckText(const char* label, const char* text, size_t limit, std::string_view allowed,
               const char* hex_prefix) {
  if (!text) {
    SP_LOG(kLogError, "%s must not be NULL", label);
    return false;
  }
  if (const size_t bad = std::string_view(text).substr(0, limit).find_first_not_of(allowed); bad < limit) {
    SP_LOG(kLogError, "%s must not contain the character %s%02x", label, hex_prefix,
           static_cast<uint8_t>(text[bad]));
    return false;
  }
  return CheckLength(label, text, limit);
}

bool client_check_name(const char* label, const char* text, size_t limit) {
  return CheckText(label, text, limit, kNameCharacters, "");
}

bool client_check_client_id(const char* text) {
  return CheckText("client_id", text, kMaxClientIdLength, kHexCharacters, "0x");
}

bool client_check_scope(const char* text) {
  return CheckText("scope", text, kMaxScopeLength, kScopeCharacters, "0x");
}

bool client_check_os_version(std::string_view text) {
  const auto bad = std::find_if(text.begin(), text.end(), [](uint8_t c) { return c < ' ' || c > '~'; });
  if (bad == text.end()) return CheckLength("OS Version", text, kMaxOsVersionLength);
  SP_LOG(kLogError, "os_version must only contain printable characters, error at [%td]", bad - text.begin());
  return false;
}

bool CheckTexts(const SpConfig& config) {
  if (!client_check_name("partner_name (internal)", kPartnerName, kMaxPartnerNameLength)) return false;
  const bool brand = client_check_name("brand_name", config.brand_name, kMaxBrandNameLength);
  const bool model = client_check_name("model_name", config.model_name, kMaxModelNameLength);
  const bool client_id = client_check_client_id(config.client_id);
  const bool os_version = client_check_os_version(TextOrEmpty(config.os_version));
  const bool scope = client_check_scope(ScopeOf(config));
  if (brand && model && client_id && os_version && scope) return true;
  SP_LOG(kLogError,
         "brand_name, model_name, client_id, os_version and/or scopes not set correctly (%d%d%d%d%d)", !brand,
         !model, !client_id, !os_version, !scope);
  return false;
}

bool CheckDeviceName(const SpConfig& config) {
  if (IsSet(config.display_name) != HasAlias(config.device_aliases)) return true;
  if (IsSet(config.display_name)) {
    SP_LOG(kLogError, "Not allowed to fill both display_name and device_aliases");
  } else {
    SP_LOG(kLogError, "display_name or device_aliases not set");
  }
  SP_LOG(kLogError, "Either display_name or device_aliases must be set and not both");
  return false;
}

bool CheckFields(const SpConfig& config) {
  if (!DeviceTypeName(config.device_type)) {
    SP_LOG(kLogError, "Invalid device_type: %d", config.device_type);
    return false;
  }
  if (!IsSet(config.client_id)) return false;
  if (!config.memory_block || config.memory_block_size == 0) {
    SP_LOG(kLogError, "No memory block (%p) or invalid size (%u)", config.memory_block,
           config.memory_block_size);
    return false;
  }
  if (!IsSet(config.unique_id)) {
    SP_LOG(kLogError, "No unique_id set");
    return false;
  }
  if (!CheckDeviceName(config)) return false;
  if (NeedsHostName(config) && !IsSet(config.host_name)) {
    SP_LOG(kLogError, "host_name not set with zeroconf_serve:%u", config.zeroconf_serve);
    return false;
  }
  if (!CheckTexts(config)) return false;
  if (config.max_bitrate > kSpMaxBitrate) SP_LOG(kLogError, "invalid max_bitrate:%u", config.max_bitrate);
  return config.max_bitrate <= kSpMaxBitrate;
}

// A lowercase UUID is kept; anything else is hashed.
std::string DeviceIdFor(std::string_view unique_id) {
  constexpr std::string_view kUuidShape = "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx";
  const auto fits = [](char shape, char c) {
    return shape == '-' ? c == '-' : (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
  };
  const bool is_uuid =
      std::equal(kUuidShape.begin(), kUuidShape.end(), unique_id.begin(), unique_id.end(), fits);
  return is_uuid ? std::string(unique_id) : ToHex(Sha1(AsBytes(unique_id)));
}

}  // namespace

bool HasAlias(const SpDeviceAliases& aliases) {
  return std::any_of(aliases.begin(), aliases.end(),
                     [](const SpDeviceAlias& alias) { return IsSet(alias.name); });
}

kSpError client_init_validate(const SpConfig& config) {
  if (config.api_version != kSpApiVersion) {
    SP_LOG(kLogError, "api_version provided does not match expected (%d != %d)", config.api_version,
           kSpApiVersion);
    return kSpErrorApiVersionMismatch;
  }
  return CheckFields(config) ? kSpErrorOk : kSpErrorBadArgument;
}

ConfigCopy CopyConfig(const SpConfig& config) {
  ConfigCopy copy{
      .memory_block = {static_cast<std::byte*>(config.memory_block), config.memory_block_size},
      .device_flags = config.device_flags,
      .aliases_in_use = HasAlias(config.device_aliases),
      .product_id = config.product_id,
      .device_type = config.device_type,
      .max_bitrate = config.max_bitrate != 0 ? config.max_bitrate : kSpMaxBitrate,
      .error_callback = config.error_callback,
      .error_callback_context = config.error_callback_context,
      .zeroconf_serve = config.zeroconf_serve,
      .zeroconf_port = static_cast<uint16_t>(config.zeroconf_port),
      .zeroconf_port_range = config.zeroconf_port_range,
      .capabilities = {.format_sets = config.supported_media_formats},
  };
  copy.device_id = DeviceIdFor(config.unique_id);
  AssignUtf8(copy.display_name, TextOrEmpty(config.display_name));
  alias_set_all(copy.aliases, config.device_aliases, config.device_flags);
  copy.brand_name = config.brand_name;
  AssignUtf8(copy.brand_display_name, TextOrEmpty(config.brand_display_name));
  copy.model_name = config.model_name;
  AssignUtf8(copy.model_display_name, TextOrEmpty(config.model_display_name));
  copy.client_id = config.client_id;
  copy.scope = ScopeOf(config);
  copy.os_version = TextOrEmpty(config.os_version);
  copy.identity_text = StringPrintf("%s;%s;%s;%s;tpapi", copy.brand_name.c_str(), copy.model_name.c_str(),
                                    copy.client_id.c_str(), copy.os_version.c_str());
  if (NeedsHostName(config)) copy.host_name = config.host_name;
  return copy;
}

}  // namespace orvik::spotify
