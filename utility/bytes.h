#pragma once

// Reading and writing wire formats without regard to the host's byte order or alignment.

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace orvik {

using Bytes = std::vector<uint8_t>;
using ByteView = std::span<const uint8_t>;
using MutableByteView = std::span<uint8_t>;

inline ByteView AsBytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

inline std::string_view AsText(ByteView bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The Load and Store functions handle `Width` bytes at a place whose bounds the caller has checked.
// A narrow load is not sign-extended.
template <std::integral T, size_t Width = sizeof(T)>
constexpr T LoadBig(const uint8_t* from) {
  std::make_unsigned_t<T> value = 0;
  for (size_t i = 0; i < Width; ++i) value = value << 8 | from[i];
  return static_cast<T>(value);
}

template <std::integral T, size_t Width = sizeof(T)>
constexpr T LoadLittle(const uint8_t* from) {
  std::make_unsigned_t<T> value = 0;
  for (size_t i = Width; i-- > 0;) value = value << 8 | from[i];
  return static_cast<T>(value);
}

template <std::integral T, size_t Width = sizeof(T)>
constexpr void StoreBig(uint8_t* to, std::type_identity_t<T> value) {
  for (size_t i = 0; i < Width; ++i) to[i] = static_cast<uint8_t>(value >> 8 * (Width - 1 - i));
}

template <std::integral T, size_t Width = sizeof(T)>
constexpr void StoreLittle(uint8_t* to, std::type_identity_t<T> value) {
  for (size_t i = 0; i < Width; ++i) to[i] = static_cast<uint8_t>(value >> 8 * i);
}

// Reads fields in sequence. A read past the end yields zero or nothing and fails the reader for good,
// so a parser reads all its fields and then asks ok() once.
class ByteReader {
 public:
  explicit ByteReader(ByteView bytes) : rest_(bytes) {}

  bool ok() const { return ok_; }
  bool empty() const { return rest_.empty(); }
  size_t remaining() const { return rest_.size(); }
  ByteView rest() const { return rest_; }

  uint8_t U8() { return Big<uint8_t>(); }

  template <std::integral T, size_t Width = sizeof(T)>
  T Big() {
    const ByteView field = Take(Width);
    return field.empty() ? T{} : LoadBig<T, Width>(field.data());
  }

  template <std::integral T, size_t Width = sizeof(T)>
  T Little() {
    const ByteView field = Take(Width);
    return field.empty() ? T{} : LoadLittle<T, Width>(field.data());
  }

  // The count is 64 bits wide so that a length from the wire is never cut on a 32-bit host.
  ByteView Take(uint64_t count) {
    if (count > rest_.size()) {
      ok_ = false;
      rest_ = {};
      return {};
    }
    const ByteView taken = rest_.first(static_cast<size_t>(count));
    rest_ = rest_.subspan(taken.size());
    return taken;
  }

  void Skip(uint64_t count) { Take(count); }
  void CopyTo(MutableByteView field) { std::ranges::copy(Take(field.size()), field.begin()); }

 private:
  ByteView rest_;
  bool ok_ = true;
};

// Writes fields in sequence, either into a fixed buffer (a field that does not fit fails the writer for
// good) or onto the end of a vector, which grows.
class ByteWriter {
 public:
  explicit ByteWriter(MutableByteView buffer) : buffer_(buffer) {}
  static ByteWriter Appending(Bytes& bytes) {
    ByteWriter writer(bytes);
    writer.growing_ = &bytes;
    writer.size_ = bytes.size();
    return writer;
  }

  bool ok() const { return ok_; }
  size_t size() const { return size_; }
  MutableByteView written() const { return buffer_.first(size_); }

  void U8(uint8_t value) { Big<uint8_t>(value); }

  template <std::integral T, size_t Width = sizeof(T)>
  void Big(std::type_identity_t<T> value) {
    if (const auto field = Reserve(Width); !field.empty()) StoreBig<T, Width>(field.data(), value);
  }

  template <std::integral T, size_t Width = sizeof(T)>
  void Little(std::type_identity_t<T> value) {
    if (const auto field = Reserve(Width); !field.empty()) StoreLittle<T, Width>(field.data(), value);
  }

  void Put(ByteView bytes) {
    if (const auto field = Reserve(bytes.size()); !field.empty()) std::ranges::copy(bytes, field.begin());
  }
  void Put(std::string_view text) { Put(AsBytes(text)); }
  void Zeros(size_t count) { std::ranges::fill(Reserve(count), uint8_t{0}); }

  // The next `count` bytes, for the caller to fill before the next write; empty when they do not fit.
  MutableByteView Reserve(size_t count);

 private:
  MutableByteView buffer_;
  Bytes* growing_ = nullptr;
  size_t size_ = 0;
  bool ok_ = true;
};

enum class HexCase { kLower, kUpper };
std::string ToHex(ByteView bytes, HexCase letters = HexCase::kLower, std::string_view separator = {});
std::optional<uint8_t> HexDigitValue(char digit);
// Accepts only pairs of hex digits, in either case.
std::optional<Bytes> FromHex(std::string_view text);

}  // namespace orvik
