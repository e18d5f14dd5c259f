#pragma once

#include <string>

#include "utility/bytes.h"

namespace orvik::spotify {

// Where the service is and how it proves itself. None of it is built in; see docs/settings.md.
struct ServiceSettings {
  std::string resolver_host;
  std::string fallback_host;
  std::string domain_suffix;
  Bytes signature_modulus;  // Empty, or 256 bytes.
};

ServiceSettings ReadServiceSettings();

}  // namespace orvik::spotify
