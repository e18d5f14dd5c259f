#pragma once

// Writes Protocol Buffers fields one by one, for a message without a schema. After the first field that does
// not fit, the writer has failed and ignores the rest.

#include <array>
#include <optional>
#include <string_view>

#include "spotify/connection/pb_wire.h"

namespace orvik::spotify {

// The output, and the nested messages that are open in it.
struct PbWriter {
  // A nested message that has not been ended.
  struct OpenMessage {
    uint32_t field;
    size_t mark;
  };

  std::optional<PbOutput> output;  // None once failed.
  std::array<OpenMessage, 8> open{};
  size_t depth = 0;
};

void pbw_init(PbWriter& writer, std::span<uint8_t> buffer);
void pbw_bytes(PbWriter& writer, uint32_t field, ByteView data);
void pbw_string(PbWriter& writer, uint32_t field, std::string_view text);
void pbw_string_if_set(PbWriter& writer, uint32_t field, std::string_view text);
void pbw_begin(PbWriter& writer, uint32_t field);
void pbw_end(PbWriter& writer);

}  // namespace orvik::spotify
