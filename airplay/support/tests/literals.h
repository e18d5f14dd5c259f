#pragma once

#include "airplay/support/base/bytes.h"
#include "airplay/support/text/hex_text.h"

namespace airplay {

// Bytes from hex digits; blanks are ignored.
inline Bytes Hex(std::string_view text) {
  Bytes bytes;
  HexToDataCopy(text, kHexToData_IgnoreWhitespace, bytes);
  return bytes;
}

template <typename Fixed>
Fixed HexAs(std::string_view text) {
  Fixed bytes{};
  HexToData(text, kHexToData_IgnoreWhitespace, bytes);
  return bytes;
}

}  // namespace airplay
