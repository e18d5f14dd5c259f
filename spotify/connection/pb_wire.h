#pragma once

// The Protocol Buffers wire format, as far as the service uses it: varints and length-delimited fields.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "spotify/core/util_bytes.h"

namespace orvik::spotify {

// The last failure of this thread's encoding or decoding: "pb error: #<field>: <why>".
const char* pb_last_error();
// Records a failure and returns false.
[[gnu::format(printf, 2, 3)]] bool PbFail(uint32_t field, const char* format, ...);

// Writes fields into a buffer. Each function returns false, with the last error set, when there is no room.
class PbOutput {
 public:
  explicit PbOutput(std::span<uint8_t> buffer) : buffer_(buffer) {}

  bool Varint(uint32_t field, uint64_t value);
  bool Delimited(uint32_t field, ByteView data) { return Delimited(field, data, "sz+bytes"); }
  bool Text(uint32_t field, std::string_view text) { return Delimited(field, AsBytes(text), "len+string"); }
  // Opens a nested message and returns the mark that closes it.
  std::optional<size_t> Begin(uint32_t field);
  bool End(uint32_t field, size_t mark);

  size_t room() const { return buffer_.size() - size_; }
  ByteView written() const { return buffer_.first(size_); }

 private:
  // `what` names the field's kind in the error text.
  bool Delimited(uint32_t field, ByteView data, const char* what);
  bool PutTag(uint32_t field, uint32_t wire_type);
  void Put(uint64_t varint);

  std::span<uint8_t> buffer_;
  size_t size_ = 0;
};

// One field as it stands on the wire.
struct PbWireField {
  uint32_t number = 0;
  bool is_varint = false;
  uint64_t varint = 0;
  ByteView data;
};

// Takes the first field off `input`; none, with the last error set, when it is malformed.
std::optional<PbWireField> PbTakeField(ByteView& input);

}  // namespace orvik::spotify
