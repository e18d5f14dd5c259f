#pragma once

#include <optional>
#include <string_view>

#include "spotify/connection/ap_channel.h"

namespace orvik::spotify {

// The first data of a channel: a list of headers, then the start of the file data. The views are into it.
struct ChannelHeaderList {
  ApChannelHeader header;
  std::string_view cdn_address;
  ByteView data;
};

// None when a header runs past the end. A list that has not ended goes on in the channel's next packet.
std::optional<ChannelHeaderList> ParseChannelHeaders(ByteView bytes);

}  // namespace orvik::spotify
