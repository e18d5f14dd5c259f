#include "spotify/connection/service_settings.h"

#include "utility/settings.h"

namespace orvik::spotify {

ServiceSettings ReadServiceSettings() {
  constexpr char kServerKey[] = "ORVIK_SPOTIFY_SERVER_KEY";
  constexpr size_t kModulusSize = 256;
  ServiceSettings settings{
      .resolver_host = TextSetting("ORVIK_SPOTIFY_RESOLVER_HOST"),
      .fallback_host = TextSetting("ORVIK_SPOTIFY_FALLBACK_HOST"),
      .domain_suffix = TextSetting("ORVIK_SPOTIFY_DOMAIN_SUFFIX"),
      .signature_modulus = HexSetting(kServerKey),
  };
  if (!settings.signature_modulus.empty() && settings.signature_modulus.size() != kModulusSize) {
    RejectSetting(kServerKey, "a 2048-bit RSA modulus as 512 hexadecimal digits");
  }
  return settings;
}

}  // namespace orvik::spotify
