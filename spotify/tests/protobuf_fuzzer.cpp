// The message decoder: whatever it accepts must survive being encoded and decoded again.

#include <cstdlib>

#include "spotify/connection/cdn_resolve_reply.h"
#include "spotify/connection/login_messages.h"

namespace orvik::spotify {
namespace {

template <typename Message>
void RoundTrip(ByteView input) {
  Message first, second;
  if (!pb_decode(first, input)) return;
  Bytes once(input.size() + 1024), twice(once.size());
  const ByteView encoded = pb_encode(first, once).value();
  if (!pb_decode(second, encoded) || AsText(pb_encode(second, twice).value()) != AsText(encoded))
    std::abort();
}

}  // namespace
}  // namespace orvik::spotify

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orvik::spotify;
  RoundTrip<HandshakeReply>({data, size});
  RoundTrip<ApWelcome>({data, size});
  RoundTrip<CdnResolveReply>({data, size});
  return 0;
}
