#pragma once

// Numbers in byte buffers, and the service's ids.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "utility/bytes.h"

namespace orvik::spotify {

using Id128 = std::array<uint8_t, 16>;  // A track id: 22 base-62 digits in URIs.
using Id160 = std::array<uint8_t, 20>;  // A file or image id: 40 hexadecimal digits.

// The caller has checked that the bytes are there; none need be aligned.
void util_write_be16(uint16_t value, uint8_t* out);
void util_write_be32(uint32_t value, uint8_t* out);
void util_write_le32(uint32_t value, uint8_t* out);
uint16_t util_read_be16(const uint8_t* in);
uint32_t util_read_be32(const uint8_t* in);
// In host order.
uint16_t util_read_u16(const uint8_t* in);
uint32_t util_read_u32(const uint8_t* in);
uint64_t util_read_u64(const uint8_t* in);
// Adds 1 to a big-endian number, which wraps.
void util_increment_be(std::span<uint8_t> number);

// 0 to 15, or -1.
int util_hex_digit_value(char digit);
// Fills `out` from the first digits of `text`; false at the first character that is no digit.
bool util_hex_decode(std::span<uint8_t> out, std::string_view text);
// Writes lowercase digits and returns their terminator; null when `out` is empty.
char* util_hex_encode(ByteView data, std::span<char> out);

inline bool util_id160_equal(const Id160& a, const Id160& b) { return a == b; }
bool util_base62_to_id128(std::string_view text, Id128& out);
// Decodes what follows the URI's last colon. Returns 0 or kErrFailed.
int util_uri_to_id128(Id128& out, std::string_view uri);

// Polynomial 0x04C11DB7, most significant bit first, from 0, not inverted.
uint32_t util_crc32(ByteView data);

}  // namespace orvik::spotify
