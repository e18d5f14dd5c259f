// The input as a playback-info answer, and as the manifest inside one.

#include <cstdlib>

#include "utility/base64.h"
#include "zorev/common/log.h"
#include "zorev/playback/playback_info.h"

using namespace quarn;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QuarnLogger::setLogLevel(QuarnLogger::kLevelOff);
  const std::string text(data, data + size);
  const std::string encoded = orvik::Base64Encode({data, size});
  // Encoding and decoding must give back the same bytes for any input, even none.
  if (decodeBase64(encoded) != text) std::abort();

  // Base64 text needs no escaping inside a JSON string.
  for (const std::string& answer : {text, R"({"manifest": ")" + encoded + R"("})"}) {
    const auto info = parseStreamUrlRequest(answer);
    // An item without a URL has to be reported as no result.
    if (info && info->audio_item.url.empty()) std::abort();
  }
  return 0;
}
