#pragma once

#include "airplay/support/value/value.h"

namespace airplay {

namespace opack {

// Strings, data and references hold 0 to kMaxInline in their tag; the next four tags announce a field for it.
enum Tag : uint8_t {
  kTrue = 0x01,
  kFalse = 0x02,
  kTerminator = 0x03,
  kNull = 0x04,
  kUUID = 0x05,
  kDate = 0x06,
  kZero = 0x08,
  kInt8 = 0x30,
  kInt64 = 0x33,
  kInt128 = 0x34,
  kFloat = 0x35,
  kDouble = 0x36,
  kString = 0x40,
  kTerminatedString = 0x6F,
  kData = 0x70,
  kChunkedData = 0x9F,
  kReference = 0xA0,
  kArray = 0xD0,
  kDictionary = 0xE0,
};

constexpr size_t kMaxInline = 32;
constexpr size_t kOpenEnded = 15;  // In place of a container's count: a terminator ends it.

constexpr bool IsSmallInteger(int64_t number) { return number >= -1 && number <= 39; }

// Whether both sides give the value a number that references may use.
inline bool IsNumbered(const Value& value) {
  if (const auto* number = value.As<int64_t>()) return !IsSmallInteger(*number);
  if (const auto* text = value.As<std::string>()) return !text->empty();
  if (const auto* data = value.As<Bytes>()) return data->size() > 1;
  return value.As<Real>() || value.As<Date>() || value.As<UUID>();
}

}  // namespace opack

}  // namespace airplay
