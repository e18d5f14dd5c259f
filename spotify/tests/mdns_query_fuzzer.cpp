// An mDNS datagram, and the writing of its answer.

#include "spotify/connection/mdns_message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orvik;
  using namespace orvik::spotify;
  uint8_t buffer[200];
  WriteMdnsResponse(AnswerMdnsQuery({data, size}, "box"), {"box", "/zc", 8000, 60}, {}, buffer);
  return 0;
}
