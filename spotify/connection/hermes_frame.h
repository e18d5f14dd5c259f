#pragma once

// The wire format of hermes. A message is one or more frames of up to 16 parts; its very first part is the
// header, the others are the body.

#include <cstdint>
#include <optional>

#include "spotify/connection/hermes.h"
#include "spotify/core/fixed_text.h"
#include "spotify/core/fixed_vector.h"

namespace orvik::spotify {

inline constexpr uint8_t kHermesLastFrame = 1;
inline constexpr size_t kHermesMaxHeaderSize = 529;

// The parts are views into the packet.
struct HermesFrame {
  uint32_t sequence = 0;
  uint8_t flags = 0;
  FixedVector<ByteView, 16> parts;
};

// The header of a reply or push.
struct HermesHeader {
  FixedText<256> uri;
  int32_t status_code = 0;
  int32_t unavailable_ms = 0;  // From the user field "Spotify-Unavailable-For".

  bool ok() const { return status_code >= 200 && status_code <= 299; }
};

std::optional<HermesFrame> ParseHermesFrame(ByteView payload);
// See pb_last_error after a failure.
std::optional<HermesHeader> ParseHermesHeader(ByteView part);

// Everything of a request's frame that precedes the body's bytes.
using HermesRequestHead = FixedVector<uint8_t, kHermesMaxHeaderSize + 13>;
// None when the header is too large.
std::optional<HermesRequestHead> BuildHermesRequestHead(uint32_t sequence, HermesMethod method,
                                                        std::string_view uri, size_t body_size,
                                                        const std::optional<HermesUserField>& user_field);

}  // namespace orvik::spotify
