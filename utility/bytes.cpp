#include "utility/bytes.h"

namespace orvik {

MutableByteView ByteWriter::Reserve(size_t count) {
  if (growing_) {
    growing_->resize(size_ + count);
    buffer_ = *growing_;
  }
  ok_ = ok_ && count <= buffer_.size() - size_;
  if (!ok_) return {};
  size_ += count;
  return buffer_.subspan(size_ - count, count);
}

std::string ToHex(ByteView bytes, HexCase letters, std::string_view separator) {
  const char* digits = letters == HexCase::kLower ? "0123456789abcdef" : "0123456789ABCDEF";
  std::string text;
  for (const uint8_t byte : bytes) {
    if (!text.empty()) text += separator;
    text += digits[byte >> 4];
    text += digits[byte & 0x0F];
  }
  return text;
}

std::optional<uint8_t> HexDigitValue(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  return std::nullopt;
}

std::optional<Bytes> FromHex(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  Bytes bytes;
  for (size_t i = 0; i < text.size(); i += 2) {
    const auto high = HexDigitValue(text[i]);
    const auto low = HexDigitValue(text[i + 1]);
    if (!high || !low) return std::nullopt;
    bytes.push_back(*high << 4 | *low);
  }
  return bytes;
}

}  // namespace orvik
