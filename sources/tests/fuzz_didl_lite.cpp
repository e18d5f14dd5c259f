#include <glib.h>

#include <cstdlib>

#include "sources/upnp/didl_lite.h"
#include "utility/bytes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto properties = orvik::upnp::ParseDidlLite(orvik::AsText({data, size}));
  if (!properties) return 0;
  for (const auto& property : *properties) {
    // Anything else could not be sent to the player.
    if (!g_utf8_validate_len(property.content.data(), property.content.size(), nullptr)) std::abort();
  }
  return 0;
}
