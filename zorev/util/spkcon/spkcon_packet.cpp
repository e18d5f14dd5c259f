/*
 * Builds frames in one pass and parses them byte by byte, with a state machine whose position,
 * length and partial payload stay in the object between calls. parsePacket() feeds take(), which
 * checks marker bytes through takeMarker() and gathers length and payload itself. A payload is
 * handed out only after its second end marker matches.
 */
#include "zorev/util/spkcon/spkcon_packet.h"

#include <utility>

#include "zorev/common/log.h"

namespace quarn {
namespace {

constexpr uint8_t kStartMarker1 = 0xff;
constexpr uint8_t kStartMarker2 = 0x02;
constexpr uint8_t kEndMarker1 = 0xff;
constexpr uint8_t kEndMarker2 = 0x03;

}  // namespace

std::optional<orvik::Bytes> SpkconPacket::createPacket(std::string_view payload) {
  if (payload.size() > kMaxPayloadSize) return std::nullopt;
  orvik::Bytes frame;
  auto writer = orvik::ByteWriter::Appending(frame);
  writer.U8(kStartMarker1);
  writer.U8(kStartMarker2);
  // The size check above keeps this cast from truncating.
  writer.Big<uint16_t>(static_cast<uint16_t>(payload.size()));
  writer.Put(payload);
  writer.U8(kEndMarker1);
  writer.U8(kEndMarker2);
  return frame;
}

std::vector<std::string> SpkconPacket::parsePacket(orvik::ByteView bytes) {
  std::vector<std::string> payloads;
  for (const uint8_t byte : bytes) {
    if (!take(byte, payloads)) {
      // Payloads completed earlier in this call are still returned.
      clear();
      break;
    }
  }
  return payloads;
}

bool SpkconPacket::take(uint8_t byte, std::vector<std::string>& payloads) {
  switch (state_) {
    case ParseState::START_MARKER1:
      return takeMarker(byte, kStartMarker1, "start marker1", ParseState::START_MARKER2);
    case ParseState::START_MARKER2:
      return takeMarker(byte, kStartMarker2, "start marker2", ParseState::LENGTH_HIGH);
    case ParseState::LENGTH_HIGH:
      // Assigns rather than ORs, which discards the previous frame's length; clear() can therefore
      // leave it alone. Bytes 01 2C give 0x100 | 0x2C = 300.
      data_length_ = size_t{byte} << 8;
      state_ = ParseState::LENGTH_LOW;
      break;
    case ParseState::LENGTH_LOW:
      data_length_ |= byte;
      // An empty payload must skip DATA, which appends before it compares: the size would already
      // be 1 and never equal 0.
      state_ = data_length_ == 0 ? ParseState::END_MARKER1 : ParseState::DATA;
      break;
    case ParseState::DATA:
      data_bytes_ += static_cast<char>(byte);
      if (data_bytes_.size() == data_length_) state_ = ParseState::END_MARKER1;
      break;
    case ParseState::END_MARKER1:
      return takeMarker(byte, kEndMarker1, "end marker1", ParseState::END_MARKER2);
    case ParseState::END_MARKER2:
      if (!takeMarker(byte, kEndMarker2, "end marker2", ParseState::START_MARKER1)) return false;
      // Leaves the buffer empty, as the next frame's size comparison needs.
      payloads.push_back(std::exchange(data_bytes_, {}));
      break;
  }
  return true;
}

bool SpkconPacket::takeMarker(uint8_t byte, uint8_t marker, const char* name, ParseState next) {
  if (byte != marker) {
    QUARN_LOG_ERROR("data is not {}({})", name, unsigned{byte});
    return false;
  }
  state_ = next;
  return true;
}

void SpkconPacket::clear() {
  state_ = ParseState::START_MARKER1;
  data_bytes_.clear();
}

}  // namespace quarn
