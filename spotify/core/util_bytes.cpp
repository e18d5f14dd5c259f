#include "spotify/core/util_bytes.h"

#include <algorithm>
#include <cstring>

#include "spotify/core/errors.h"
#include "spotify/core/log.h"

namespace orvik::spotify {
namespace {

constexpr std::string_view kBase62Digits = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr size_t kBase62IdLength = 22;

constexpr std::array<uint32_t, 256> kCrcTable = [] {
  constexpr uint32_t kPolynomial = 0x04C11DB7;
  std::array<uint32_t, 256> table{};
  for (uint32_t byte = 0; byte < table.size(); ++byte) {
    uint32_t crc = byte << 24;
    for (int bit = 0; bit < 8; ++bit) crc = crc << 1 ^ (crc >> 31 ? kPolynomial : 0);
    table[byte] = crc;
  }
  return table;
}();

template <typename T>
T LoadHostOrder(const uint8_t* in) {
  T value;
  std::memcpy(&value, in, sizeof value);
  return value;
}

}  // namespace

void util_write_be16(uint16_t value, uint8_t* out) { StoreBig<uint16_t>(out, value); }
void util_write_be32(uint32_t value, uint8_t* out) { StoreBig<uint32_t>(out, value); }
void util_write_le32(uint32_t value, uint8_t* out) { StoreLittle<uint32_t>(out, value); }
uint16_t util_read_be16(const uint8_t* in) { return LoadBig<uint16_t>(in); }
uint32_t util_read_be32(const uint8_t* in) { return LoadBig<uint32_t>(in); }
uint16_t util_read_u16(const uint8_t* in) { return LoadHostOrder<uint16_t>(in); }
uint32_t util_read_u32(const uint8_t* in) { return LoadHostOrder<uint32_t>(in); }
uint64_t util_read_u64(const uint8_t* in) { return LoadHostOrder<uint64_t>(in); }

void util_increment_be(std::span<uint8_t> number) {
  for (auto byte = number.rbegin(); byte != number.rend(); ++byte) {
    if (++*byte != 0) return;
  }
}

int util_hex_digit_value(char digit) {
  const auto value = HexDigitValue(digit);
  return value ? *value : -1;
}

bool util_hex_decode(std::span<uint8_t> out, std::string_view text) {
  for (uint8_t& byte : out) {
    if (text.size() < 2) return false;
    const int high = util_hex_digit_value(text[0]);
    const int low = util_hex_digit_value(text[1]);
    if (high < 0 || low < 0) return false;
    byte = high << 4 | low;
    text.remove_prefix(2);
  }
  return true;
}

char* util_hex_encode(ByteView data, std::span<char> out) {
  SP_ASSERT_AS(out.size() > data.size() * 2, "target_size >= data_size * 2 + 1");
  if (out.empty()) return nullptr;
  char* end = out.data() + ToHex(data).copy(out.data(), out.size() - 1);
  *end = '\0';
  return end;
}

bool util_base62_to_id128(std::string_view text, Id128& out) {
  if (text.size() != kBase62IdLength) return false;
  Id128 number{};
  for (const char digit : text) {
    size_t carry = kBase62Digits.find(digit);
    if (carry == std::string_view::npos) return false;
    for (auto byte = number.rbegin(); byte != number.rend(); ++byte) {
      carry += *byte * kBase62Digits.size();
      *byte = static_cast<uint8_t>(carry);
      carry >>= 8;
    }
    if (carry != 0) return false;
  }
  out = number;
  return true;
}

int util_uri_to_id128(Id128& out, std::string_view uri) {
  const size_t colon = uri.rfind(':');
  return colon != std::string_view::npos && util_base62_to_id128(uri.substr(colon + 1), out) ? 0 : kErrFailed;
}

uint32_t util_crc32(ByteView data) {
  uint32_t crc = 0;
  for (const uint8_t byte : data) crc = crc << 8 ^ kCrcTable[crc >> 24 ^ byte];
  return crc;
}

}  // namespace orvik::spotify
