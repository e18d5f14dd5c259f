/*
 * Decodes the input as a binary property list, aborts if the value does not survive encoding, and
 * prints it to exercise the formatter.
 */
#include "airplay/support/text/printf.h"
#include "airplay/support/value/binary_plist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace airplay;
  const ByteView input(data, size);
  if (const auto value = DecodeBinaryPlist(input)) {
    if (!DecodeBinaryPlist(EncodeBinaryPlist(*value))) std::abort();
    StringF("%@", *value);
  }
  return 0;
}
