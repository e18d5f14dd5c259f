// The resolver's reply.

#include "spotify/connection/ap_resolve.h"
#include "utility/bytes.h"

// Refusing malformed text is a normal outcome, so the result is ignored; a crash is what counts.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orvik;
  using namespace orvik::spotify;
  std::vector<ApEntry> entries;
  apresolve_parse_reply(AsText({data, size}), ".example.org", entries);
  return 0;
}
