#include "spotify/connection/channel_headers.h"

#include "spotify/core/log.h"

namespace orvik::spotify {
namespace {

constexpr uint8_t kValueHeader = 3;
constexpr uint8_t kCdnAddressHeader = 4;
constexpr size_t kMaxCdnHeaderSize = 512;

void ReadHeader(ByteView header, ChannelHeaderList& list) {
  const ByteView content = header.subspan(1);
  if (header[0] == kValueHeader && content.size() >= sizeof(uint32_t)) {
    list.header.has_value = true;
    list.header.value = util_read_be32(content.data());
  } else if (header[0] == kCdnAddressHeader && header.size() > kMaxCdnHeaderSize) {
    SP_LOG(kLogError, "CDN URL is too long to handle: %zu", header.size());
  } else if (header[0] == kCdnAddressHeader) {
    list.header.has_cdn_address = true;
    list.cdn_address = AsText(content).substr(0, AsText(content).find('\0'));
  }
}

}  // namespace

std::optional<ChannelHeaderList> ParseChannelHeaders(ByteView bytes) {
  ChannelHeaderList list;
  ByteReader reader(bytes);
  while (!reader.empty() && !list.header.list_ended) {
    const ByteView header = reader.Take(reader.Big<uint16_t>());
    if (!reader.ok()) return std::nullopt;
    list.header.list_ended = header.empty();
    if (!header.empty()) ReadHeader(header, list);
  }
  list.data = reader.rest();
  return list;
}

}  // namespace orvik::spotify
