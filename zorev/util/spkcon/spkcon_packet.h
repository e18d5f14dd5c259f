#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utility/bytes.h"

namespace quarn {

// The frame of the speaker-controller link, and its parser:
//
//   FF 02 | payload length, 16 bits, big-endian | payload | FF 03
//
// Nothing is escaped: the length, not the end marker, ends the payload.
class SpkconPacket {
 public:
  static constexpr size_t kMaxPayloadSize = 0xffff;

  // Nothing if the payload is too long.
  static std::optional<orvik::Bytes> createPacket(std::string_view payload);

  // Returns the payloads that these bytes complete, and keeps an unfinished frame for the next call.
  // A wrong marker is logged and drops the frame together with the rest of `bytes`.
  std::vector<std::string> parsePacket(orvik::ByteView bytes);

 private:
  enum class ParseState {
    START_MARKER1,
    START_MARKER2,
    LENGTH_HIGH,
    LENGTH_LOW,
    DATA,
    END_MARKER1,
    END_MARKER2
  };

  // False on a framing error.
  bool take(uint8_t byte, std::vector<std::string>& payloads);
  bool takeMarker(uint8_t byte, uint8_t marker, const char* name, ParseState next);
  void clear();

  ParseState state_ = ParseState::START_MARKER1;
  size_t data_length_ = 0;
  std::string data_bytes_;
};

}  // namespace quarn
