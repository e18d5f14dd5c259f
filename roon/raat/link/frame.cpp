#include "roon/raat/link/frame.h"

#include <utility>

namespace orvik::roon {
namespace {

// Moves bytes from the input until `collected` has `size` of them, and says whether it does.
bool collect(Bytes& collected, size_t size, ByteView& input) {
  const ByteView taken = input.first(std::min(size - collected.size(), input.size()));
  collected.insert(collected.end(), taken.begin(), taken.end());
  input = input.subspan(taken.size());
  return collected.size() == size;
}

}  // namespace

Bytes encode_frame(const Frame& frame) {
  Bytes bytes;
  append_frame(bytes, frame);
  return bytes;
}

void append_frame(Bytes& bytes, const Frame& frame) {
  ByteWriter writer = ByteWriter::Appending(bytes);
  writer.Put(encode_frame_header(frame));
  writer.Put(frame.body);
}

std::array<uint8_t, kFrameHeaderSize> encode_frame_header(const Frame& frame) {
  std::array<uint8_t, kFrameHeaderSize> header{};
  ByteWriter writer(header);
  writer.Big<uint32_t>(static_cast<uint32_t>(kFrameHeaderSize + frame.body.size()));
  writer.Big<uint32_t>(frame.type);
  return header;
}

Frame make_ll_request(uint32_t id, std::string_view json) {
  Frame frame{kLlRequest};
  ByteWriter writer = ByteWriter::Appending(frame.body);
  writer.Big<uint32_t>(id);
  writer.Put(json);
  return frame;
}

Frame make_ll_response(uint32_t id, std::string_view json) {
  Frame frame{kLlResponse};
  ByteWriter writer = ByteWriter::Appending(frame.body);
  writer.Big<uint32_t>(id);
  writer.U8(kFinalResponse);
  writer.Put(json);
  return frame;
}

std::optional<Frame> FrameReader::read(ByteView& input) {
  if (!collect(header_, kFrameHeaderSize, input)) return std::nullopt;
  ByteReader header(header_);
  const uint32_t body_length = header.Big<uint32_t>() - kFrameHeaderSize;
  const uint32_t type = header.Big<uint32_t>();
  if (body_length > kLongestFrameBody) refused_length_ = body_length;
  if (refused_length_ || !collect(body_, body_length, input)) return std::nullopt;
  header_.clear();
  return Frame{type, std::exchange(body_, {})};
}

}  // namespace orvik::roon
