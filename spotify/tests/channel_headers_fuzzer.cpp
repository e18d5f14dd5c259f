// The header list at the start of a data channel.

#include "spotify/connection/channel_headers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orvik;
  using namespace orvik::spotify;
  if (const auto list = ParseChannelHeaders({data, size})) {
    util_crc32(list->data);
    util_crc32(AsBytes(list->cdn_address));
  }
  return 0;
}
