/*
 * Takes the input's first line as a scan format and applies it to the rest.
 */
#include "airplay/support/base/bytes.h"
#include "airplay/support/text/cursor.h"
#include "airplay/support/text/scanf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace airplay;
  const ByteView input(data, size);
  std::string_view text = AsText(input);
  const std::string_view format = TakeField(text, '\n');
  std::vector<char> buffer(4);
  int64_t number = 0;
  double real = 0;
  std::string_view lent;
  // The arguments are fixed but the format is arbitrary, so conversions often meet an argument of
  // another type.
  SNScanF(text, format, &number, std::span<char>(buffer), &real, &lent, 3, std::span<char>(buffer));
  return 0;
}
