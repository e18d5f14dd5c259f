#pragma once

#include "spotify/connection/pb_codec.h"

namespace orvik::spotify {

// Where a file can be downloaded. The addresses are views into the decoded bytes.
struct CdnResolveReply {
  int32_t result = -1;
  FixedVector<std::string_view, 3> cdn_addresses;
  ByteView file_id;

  static constexpr auto Schema() {
    using M = CdnResolveReply;
    return std::tuple{PbField(1, &M::result), PbField(2, &M::cdn_addresses), PbField(4, &M::file_id)};
  }
};

}  // namespace orvik::spotify
