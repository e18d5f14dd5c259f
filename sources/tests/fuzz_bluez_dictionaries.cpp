// The input is both a serialised a{sv} and SBC capabilities.

#include <cstdlib>

#include "sources/bluetooth/bluez_properties.h"
#include "utility/glib_ptr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orvik;
  using namespace orvik::bluetooth;
  if (const auto chosen = SelectSbcConfiguration({data, size}); chosen && !ParseSbcConfiguration(*chosen))
    std::abort();

  const auto bytes = Adopt(g_bytes_new(data, size));
  const auto raw = Retain(g_variant_new_from_bytes(G_VARIANT_TYPE_VARDICT, bytes.get(), FALSE));
  // The bus delivers nothing but well-formed values.
  if (!g_variant_is_normal_form(raw.get())) return 0;
  const auto configuration = ParseTransportConfiguration(raw.get());
  if (configuration && SbcSamplingRate(configuration->sbc) == 0) std::abort();
  ParseTransportChanges(raw.get());
  ParseMediaPlayerChanges(raw.get());
  return 0;
}
