#include "zorev/clientcomm/incoming_frames.h"

#include <algorithm>

namespace quarn {
namespace {

constexpr char kRequestEnd[] = "\r\n\r\n";
constexpr std::size_t kRequestEndSize = sizeof kRequestEnd - 1;

constexpr std::uint8_t kFinal = 0x80;
constexpr std::uint8_t kMasked = 0x80;
constexpr std::uint8_t kOpcode = 0x0f;
constexpr std::uint8_t kLastDataOpcode = 0x2;  // continuation 0, text 1, binary 2
constexpr std::uint8_t kLength = 0x7f;
constexpr std::uint8_t kLength16 = 126;
constexpr std::uint8_t kLength64 = 127;
constexpr std::size_t kKeySize = 4;

std::uint8_t byteAt(const char* bytes, std::size_t index) { return static_cast<std::uint8_t>(bytes[index]); }

std::uint64_t bigEndian(const char* bytes, std::size_t count) {
  std::uint64_t value = 0;
  for (std::size_t index = 0; index < count; ++index) value = value << 8 | byteAt(bytes, index);
  return value;
}

std::size_t extendedLengthSize(std::uint8_t code) {
  return code == kLength16 ? 2 : code == kLength64 ? 8 : 0;
}

}  // namespace

std::size_t IncomingFrames::takeRequest(std::span<const char> bytes) {
  for (std::size_t index = 0; index < bytes.size() && !request_taken_; ++index) {
    if (bytes[index] == kRequestEnd[request_matched_]) {
      ++request_matched_;
    } else {
      request_matched_ = bytes[index] == kRequestEnd[0] ? 1 : 0;
    }
    if (request_matched_ == kRequestEndSize) {
      request_taken_ = true;
      return index + 1;
    }
  }
  return bytes.size();
}

std::size_t IncomingFrames::reframe(std::span<const char> in, std::span<char> out) {
  if (out.size() < outputBound(in.size())) return 0;
  std::size_t read = 0;
  std::size_t written = 0;
  while (read < in.size()) {
    if (state_ == State::kHeader) {
      header_[header_size_++] = in[read++];
      if (headerComplete()) startFrame(out, written);
      continue;
    }
    if (cutting_ && piece_left_ == 0) startPiece(out, written);
    const std::uint64_t frame_left = cutting_ ? piece_left_ : remaining_;
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(frame_left, in.size() - read));
    std::copy_n(in.begin() + read, count, out.begin() + written);
    read += count;
    written += count;
    remaining_ -= count;
    if (cutting_) piece_left_ -= count;
    if (data_frame_) message_bytes_ += count;
    if (remaining_ == 0) endFrame();
  }
  return written;
}

bool IncomingFrames::headerComplete() {
  if (header_size_ < 2) return false;
  const std::uint8_t second = byteAt(header_.data(), 1);
  const std::size_t size =
      2 + extendedLengthSize(second & kLength) + ((second & kMasked) != 0 ? kKeySize : 0);
  return header_size_ == size;
}

void IncomingFrames::startFrame(std::span<char> out, std::size_t& written) {
  const std::uint8_t first = byteAt(header_.data(), 0);
  const std::uint8_t second = byteAt(header_.data(), 1);
  const std::uint8_t code = second & kLength;
  const std::uint64_t length =
      code < kLength16 ? code : bigEndian(header_.data() + 2, extendedLengthSize(code));
  const bool masked = (second & kMasked) != 0;
  // The library refuses a length written longer than it needs, before setting anything aside.
  const bool minimal = code < kLength16 || length > (code == kLength16 ? 125u : 0xffffu);

  data_frame_ = (first & kOpcode) <= kLastDataOpcode;
  final_frame_ = (first & kFinal) != 0;
  remaining_ = length;
  const bool taken = data_frame_ && masked && minimal && length <= message_limit_ &&
                     message_bytes_ <= message_limit_ - length;
  cutting_ = taken && length > kPiece;
  if (taken && !cutting_) reserve(length);
  if (cutting_) {
    first_piece_ = true;
    first_byte_ = first;
    std::copy_n(header_.begin() + header_size_ - kKeySize, kKeySize, key_.begin());
    piece_left_ = 0;
  } else {
    std::copy_n(header_.begin(), header_size_, out.begin() + written);
    written += header_size_;
  }
  header_size_ = 0;
  state_ = State::kPayload;
  if (remaining_ == 0) endFrame();
}

void IncomingFrames::startPiece(std::span<char> out, std::size_t& written) {
  const std::uint64_t size = std::min<std::uint64_t>(remaining_, kPiece);
  reserve(size);
  // The first piece keeps the frame's opcode and reserved bits; the rest continue it.
  std::uint8_t first = first_piece_ ? first_byte_ & ~kFinal : 0;
  if (size == remaining_) first |= first_byte_ & kFinal;
  out[written++] = static_cast<char>(first);
  if (size < kLength16) {
    out[written++] = static_cast<char>(kMasked | size);
  } else {
    out[written++] = static_cast<char>(kMasked | kLength16);
    out[written++] = static_cast<char>(size >> 8);
    out[written++] = static_cast<char>(size & 0xff);
  }
  written = std::copy(key_.begin(), key_.end(), out.begin() + written) - out.begin();
  first_piece_ = false;
  piece_left_ = size;
}

void IncomingFrames::endFrame() {
  if (data_frame_ && final_frame_) message_bytes_ = reserved_ = 0;
  state_ = State::kHeader;
  cutting_ = false;
}

void IncomingFrames::reserve(std::uint64_t frame_length) {
  const std::uint64_t needed = message_bytes_ + frame_length;
  if (needed > reserved_) reserved_ = std::max(needed, 2 * reserved_);
}

}  // namespace quarn
