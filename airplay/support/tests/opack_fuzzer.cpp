/*
 * Decodes the input and aborts if a decoded value, encoded again, no longer decodes.
 */
#include "airplay/support/value/opack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace airplay;
  const ByteView input(data, size);
  const auto value = OPACKDecodeBytes(input);
  if (value && !OPACKDecodeBytes(OPACKEncoderCreateData(*value))) std::abort();
  return 0;
}
