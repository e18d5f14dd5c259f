#pragma once

// The envelope of all TCP traffic: total length and type, 32 bits each and big-endian, then the body.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "utility/bytes.h"

namespace orvik::roon {

// Types below this are session messages, which belong to the controller's scripts.
inline constexpr uint32_t kFirstLlType = 0x80000000;
inline constexpr uint32_t kLlRequest = 0x80000001;         // request id, JSON
inline constexpr uint32_t kLlResponse = 0x80000002;        // request id, 8 bits of flags, JSON
inline constexpr uint32_t kLlKeepalive = 0x80000003;       // empty
inline constexpr uint32_t kLlBeginKeepalive = 0x80000004;  // interval and timeout in ms
inline constexpr uint32_t kLlEndKeepalive = 0x80000005;    // empty

inline constexpr uint32_t kNoResponseWanted = 0xFFFFFFFF;
inline constexpr uint8_t kFinalResponse = 1;

inline constexpr uint32_t kFrameHeaderSize = 8;
inline constexpr uint32_t kLongestFrameBody = 0x400000;

struct Frame {
  uint32_t type = 0;
  Bytes body;
};

Bytes encode_frame(const Frame& frame);
void append_frame(Bytes& bytes, const Frame& frame);
// The bytes that go before the frame's body.
std::array<uint8_t, kFrameHeaderSize> encode_frame_header(const Frame& frame);
Frame make_ll_request(uint32_t id, std::string_view json);
Frame make_ll_response(uint32_t id, std::string_view json);

// Collects frames from a byte stream that arrives in any chunks.
class FrameReader {
 public:
  // Takes bytes from the front of `input`, up to the end of the next frame.
  std::optional<Frame> read(ByteView& input);

  // Set, for good, by a header that announces too long a body. A total below the header's size wraps to one.
  std::optional<uint32_t> refused_length() const { return refused_length_; }

 private:
  Bytes header_;
  Bytes body_;
  std::optional<uint32_t> refused_length_;
};

}  // namespace orvik::roon
