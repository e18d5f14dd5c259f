#include "spotify/connection/pb_wire.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>

namespace orvik::spotify {
namespace {

constexpr uint32_t kWireVarint = 0;
constexpr uint32_t kWireDelimited = 2;
constexpr int kWireTypeBits = 3;
constexpr uint8_t kMoreBytes = 0x80;
constexpr int kBitsPerByte = 7;

thread_local char t_last_error[160];

size_t VarintSize(uint64_t value) {
  size_t size = 1;
  while (value >>= kBitsPerByte) ++size;
  return size;
}

bool ShortRead(uint32_t field, uint64_t needed, size_t left) {
  return PbFail(field, "short read: need %" PRIu64 ", have %zu\n", needed, left);
}

bool TakeVarint(ByteView& input, uint32_t field, uint64_t& value) {
  value = 0;
  for (int shift = 0; shift < 64; shift += kBitsPerByte) {
    if (input.empty()) return ShortRead(field, 1, 0);
    const uint8_t byte = input.front();
    input = input.subspan(1);
    value |= uint64_t{byte & ~kMoreBytes & 0xFFu} << shift;
    if (!(byte & kMoreBytes)) return true;
  }
  return PbFail(field, "too many bits in a varint\n");
}

bool TakeValue(ByteView& input, uint32_t wire_type, PbWireField& field) {
  field.is_varint = wire_type == kWireVarint;
  if (field.is_varint) return TakeVarint(input, field.number, field.varint);
  if (wire_type != kWireDelimited) return PbFail(field.number, "unsupported protobuf type %u\n", wire_type);

  uint64_t length = 0;
  if (!TakeVarint(input, field.number, length)) return false;
  if (length > input.size()) return ShortRead(field.number, length, input.size());
  field.data = input.first(static_cast<size_t>(length));
  input = input.subspan(field.data.size());
  return true;
}

}  // namespace

const char* pb_last_error() { return t_last_error; }

bool PbFail(uint32_t field, const char* format, ...) {
  const int prefix = std::snprintf(t_last_error, sizeof t_last_error, "pb error: #%u: ", field);
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(t_last_error + prefix, sizeof t_last_error - prefix, format, arguments);
  va_end(arguments);
  return false;
}

std::optional<PbWireField> PbTakeField(ByteView& input) {
  uint64_t tag = 0;
  if (!TakeVarint(input, 0, tag)) return std::nullopt;
  // No schema knows a number this large, and cutting it could make it one that a schema does know.
  PbWireField field{.number = static_cast<uint32_t>(std::min<uint64_t>(tag >> kWireTypeBits, UINT32_MAX))};
  if (!TakeValue(input, tag & ((1 << kWireTypeBits) - 1), field)) return std::nullopt;
  return field;
}

void PbOutput::Put(uint64_t varint) {
  for (; varint >= kMoreBytes; varint >>= kBitsPerByte) buffer_[size_++] = varint | kMoreBytes;
  buffer_[size_++] = varint;
}

bool PbOutput::PutTag(uint32_t field, uint32_t wire_type) {
  const uint64_t tag = uint64_t{field} << kWireTypeBits | wire_type;
  if (VarintSize(tag) > room()) return PbFail(field, "index doesn't fit\n");
  Put(tag);
  return true;
}

bool PbOutput::Varint(uint32_t field, uint64_t value) {
  if (!PutTag(field, kWireVarint)) return false;
  const size_t needed = VarintSize(value);
  if (needed > room())
    return PbFail(field, "integer %" PRIu64 " doesn't fit: %zu > %zu\n", value, needed, room());
  Put(value);
  return true;
}

bool PbOutput::Delimited(uint32_t field, ByteView data, const char* what) {
  if (!PutTag(field, kWireDelimited)) return false;
  const size_t needed = VarintSize(data.size()) + data.size();
  if (needed > room()) return PbFail(field, "%s doesn't fit: %zu > %zu\n", what, needed, room());
  Put(data.size());
  std::copy(data.begin(), data.end(), buffer_.begin() + size_);
  size_ += data.size();
  return true;
}

// The message starts out with a length of 0, in one byte.
std::optional<size_t> PbOutput::Begin(uint32_t field) {
  if (!Delimited(field, {}, "sz+field")) return std::nullopt;
  return size_;
}

bool PbOutput::End(uint32_t field, size_t mark) {
  const size_t length = size_ - mark;
  const size_t extra = VarintSize(length) - 1;
  if (extra > room()) return PbFail(field, "can't fit the rest: need %zu, have %zu\n", extra, room());
  const auto body = buffer_.begin() + mark;
  if (extra > 0) std::copy_backward(body, body + length, body + length + extra);
  size_ = mark - 1;
  Put(length);
  size_ += length;
  return true;
}

}  // namespace orvik::spotify
