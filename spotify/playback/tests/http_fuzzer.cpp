// The input is tried as a URL and as a response head.

#include <algorithm>
#include <array>

#include "spotify/playback/download/httpio_headers.h"
#include "utility/bytes.h"
#include "utility/expect.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orvik::spotify;
  const std::string_view text = orvik::AsText({data, size});

  std::array<char, 4096> request;
  if (ParsedUrl url; httpio_parse_url(url, text) == 0) {
    // No URL adds a line to the request.
    const std::optional<size_t> length = httpio_format_request(request, url, {}, "agent");
    OVK_ASSERT(!length || std::count(request.begin(), request.begin() + *length, '\n') == 8);
  }

  for (const uint32_t offset : {0, 1000}) {
    HttpResponseHeaders headers;
    if (httpio_parse_response(headers, offset, text))
      OVK_ASSERT(!headers.has_range || headers.total_size > offset);
  }
  return 0;
}
