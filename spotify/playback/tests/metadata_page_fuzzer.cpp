// A sample position of four bytes, then the packet of a metadata page.

#include "spotify/playback/audio/decoders/metadata_page.h"
#include "utility/bytes.h"
#include "utility/expect.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orvik::spotify;
  orvik::ByteReader reader({data, size});
  const auto position = reader.Big<uint32_t>();
  if (const std::optional<MetadataPage> page = read_metadata_page(reader.rest())) {
    OVK_ASSERT(get_seek_byte_offset(*page, position, ~3u).value_or(0) <= page->total_bytes);
  }
  return 0;
}
