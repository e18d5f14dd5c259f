#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace quarn {

// What an app sends on its link, passed to the WebSocket library so that the memory a link holds grows only
// with the bytes that have arrived.
//
// The library sets a frame's announced length aside as soon as its header is in, so a peer could have it
// reserve a whole message at the limit with a few bytes. Here a longer frame becomes a run of frames of at
// most kPiece payload bytes that make up the same message, each announced only once its turn comes. Anything
// the library refuses before setting memory aside (a control or unmasked frame, a length past the message
// limit) passes unchanged, to be refused as before.
//
// The upgrade request comes first: it is handed on alone, up to the blank line that ends it, so that no frame
// bytes reach the library beside it. Draft-00 handshakes, whose frames have no length and no limit, thereby
// find their key missing and are refused.
//
// One per link; not thread-safe.
class IncomingFrames {
 public:
  // A multiple of four, so that every piece of a frame is masked with the frame's own key.
  static constexpr std::size_t kPiece = 4096;

  explicit IncomingFrames(std::uint64_t message_limit) : message_limit_(message_limit) {}

  // How many of `bytes` belong to the upgrade request. Once its end is found, everything else is frames.
  std::size_t takeRequest(std::span<const char> bytes);
  bool requestTaken() const { return request_taken_; }

  // The most that `reframe` may write for `in` bytes, and the most that may be read for `out` bytes of room.
  static constexpr std::size_t outputBound(std::size_t in) {
    return in + kMaxHeader + kPieceHeader * (in / kPiece + 2);
  }
  static constexpr std::size_t inputBound(std::size_t out) {
    return out - kMaxHeader - kPieceHeader * (out / kPiece + 2);
  }

  // Writes the frames for `in` to `out`, which holds at least outputBound(in.size()) bytes; returns how many.
  // A header that `in` ends in the middle of is kept for the next call.
  std::size_t reframe(std::span<const char> in, std::span<char> out);

  // What the library sets aside for the data message that has not ended yet. Each frame's header makes it
  // reserve room for the frame in the message's one buffer, which then grows as strings grow, at least
  // doubling: so twice the bytes received, at worst.
  std::uint64_t held() const { return std::max(message_bytes_, reserved_); }

 private:
  static constexpr std::size_t kMaxHeader = 14;   // two bytes, a 64-bit length and a masking key
  static constexpr std::size_t kPieceHeader = 8;  // two bytes, a 16-bit length and a masking key

  enum class State { kHeader, kPayload };

  bool headerComplete();
  void startFrame(std::span<char> out, std::size_t& written);
  void startPiece(std::span<char> out, std::size_t& written);
  void endFrame();
  void reserve(std::uint64_t frame_length);

  const std::uint64_t message_limit_;
  std::size_t request_matched_ = 0;  // bytes of the blank line's "\r\n\r\n" seen
  bool request_taken_ = false;

  State state_ = State::kHeader;
  std::array<char, kMaxHeader> header_{};
  std::size_t header_size_ = 0;
  std::uint64_t remaining_ = 0;  // payload bytes of the frame still to come
  bool data_frame_ = false;
  bool final_frame_ = false;
  // Set while a long frame is cut into pieces.
  bool cutting_ = false;
  bool first_piece_ = false;
  std::uint8_t first_byte_ = 0;
  std::array<char, 4> key_{};
  std::uint64_t piece_left_ = 0;

  std::uint64_t message_bytes_ = 0;  // payload bytes received of the data message in progress
  std::uint64_t reserved_ = 0;       // what the library's buffer for it holds
};

}  // namespace quarn
