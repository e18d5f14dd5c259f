#pragma once

// Encodes and decodes Protocol Buffers messages from a schema. A message is a struct whose member
// initialisers are its defaults:
//
//   struct StateSelector {
//     int32_t state_index = -1;
//     bool paused = false;
//     static constexpr auto Schema() {
//       return std::tuple{PbField(1, &StateSelector::state_index), PbField(2, &StateSelector::paused)};
//     }
//   };
//
// The member's type decides the rest:
//   an integer, bool or enum      a varint, range-checked when decoded
//   FixedText<N>                  a string of at most N - 1 characters
//   std::array<uint8_t, N>        exactly N bytes
//   FixedVector<uint8_t, N>       at most N bytes
//   std::string_view, ByteView    any length; when decoded, a view into the input
//   another message               nested
//   FixedVector<T, N>             at most N of any of these
//
// An optional field at its default is not written. When decoding, unknown fields are skipped, the first
// occurrence of a field wins, and a missing required field is no error.

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdint>
#include <new>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "spotify/connection/pb_wire.h"
#include "spotify/core/fixed_text.h"
#include "spotify/core/fixed_vector.h"
#include "spotify/core/util_text.h"

namespace orvik::spotify {

enum PbFlag : unsigned {
  kPbOptional = 0,
  kPbRequired = 1,  // Written even at its default.
  kPbZigzag = 2,
  kPbCut = 4,  // A FixedText that takes as much of a longer string as fits.
};

// A field of a schema: its number, its member and any PbFlags.
template <typename Message, typename Member>
struct PbField {
  constexpr PbField(uint32_t field_number, Member Message::*field_member, unsigned field_flags = kPbOptional)
      : number(field_number), member(field_member), flags(field_flags) {}

  uint32_t number;
  Member Message::*member;
  unsigned flags;
};

template <typename T>
concept PbMessage = requires {
  T::Schema();
};

namespace pb_detail {

template <typename T>
concept Scalar = std::is_integral_v<T> || std::is_enum_v<T>;

template <typename T>
inline constexpr bool kIsRepeated = false;
template <typename T, size_t N>
inline constexpr bool kIsRepeated<FixedVector<T, N>> = !std::is_same_v<T, uint8_t>;

template <typename Message>
inline const Message kDefaults{};

// Calls `visit(field, index)` for each field in turn for as long as it returns true.
template <PbMessage Message, typename Visit>
bool AllFields(Visit visit) {
  [[maybe_unused]] size_t index = 0;
  return std::apply([&](const auto&... field) { return (visit(field, index++) && ...); }, Message::Schema());
}

template <Scalar T>
using IntegerOf = typename std::conditional_t<std::is_enum_v<T>, std::underlying_type<T>,
                                              std::conditional<std::is_same_v<T, bool>, int8_t, T>>::type;

template <PbMessage Message>
bool IsDefaultMessage(const Message& message);

template <typename T>
bool IsDefault(const T& value, const T& default_value) {
  if constexpr (PbMessage<T>) {
    return IsDefaultMessage(value);
  } else if constexpr (requires { std::tuple_size<T>::value; } || Scalar<T>) {
    return value == default_value;
  } else {
    return value.empty();
  }
}

template <PbMessage Message>
bool IsDefaultMessage(const Message& message) {
  return AllFields<Message>([&](const auto& field, size_t) {
    return IsDefault(message.*field.member, kDefaults<Message>.*field.member);
  });
}

template <PbMessage Message>
bool EncodeFields(PbOutput& out, const Message& message);

template <typename T>
bool EncodeValue(PbOutput& out, uint32_t number, unsigned flags, const T& value) {
  if constexpr (Scalar<T>) {
    const auto wide = static_cast<uint64_t>(static_cast<IntegerOf<T>>(value));
    return out.Varint(number, flags & kPbZigzag ? (wide << 1) ^ (0 - (wide >> 63)) : wide);
  } else if constexpr (PbMessage<T>) {
    const std::optional<size_t> mark = out.Begin(number);
    return mark && EncodeFields(out, value) && out.End(number, *mark);
  } else if constexpr (kIsRepeated<T>) {
    return std::all_of(value.begin(), value.end(),
                       [&](const auto& element) { return EncodeValue(out, number, flags, element); });
  } else if constexpr (std::is_convertible_v<T, std::string_view>) {
    return out.Text(number, value);
  } else {
    return out.Delimited(number, value);
  }
}

template <PbMessage Message>
bool EncodeFields(PbOutput& out, const Message& message) {
  return AllFields<Message>([&](const auto& field, size_t) {
    const auto& value = message.*field.member;
    if (!(field.flags & kPbRequired) && IsDefault(value, kDefaults<Message>.*field.member)) return true;
    return EncodeValue(out, field.number, field.flags, value);
  });
}

template <Scalar T>
bool DecodeScalar(const PbWireField& wire, unsigned flags, T& out) {
  using Integer = IntegerOf<T>;
  if (!wire.is_varint) return PbFail(wire.number, "invalid data size: %zu\n", wire.data.size());
  const uint64_t wide = flags & kPbZigzag ? (wire.varint >> 1) ^ (0 - (wire.varint & 1)) : wire.varint;
  const auto narrow = static_cast<Integer>(wide);
  if (static_cast<uint64_t>(narrow) != wide) {
    return PbFail(wire.number, "varint out of range: can't fit %" PRId64 " in %zu bits (%ssigned)\n",
                  static_cast<int64_t>(wide), sizeof(Integer) * 8, std::is_signed_v<Integer> ? "" : "un");
  }
  out = static_cast<T>(narrow);
  return true;
}

inline bool WrongSize(const PbWireField& wire, const char* relation, size_t size) {
  return PbFail(wire.number, "unexpected size: should be %s%zu, have %zu\n", relation, size,
                wire.data.size());
}

inline bool DecodeContent(const PbWireField& wire, unsigned, std::string_view& out) {
  out = AsText(wire.data);
  return true;
}
inline bool DecodeContent(const PbWireField& wire, unsigned, ByteView& out) {
  out = wire.data;
  return true;
}
template <size_t N>
bool DecodeContent(const PbWireField& wire, unsigned flags, FixedText<N>& out) {
  if (out.assign(AsText(wire.data))) return true;
  if (!(flags & kPbCut)) return WrongSize(wire, "<", N);
  AssignUtf8(out, AsText(wire.data));
  return true;
}
template <size_t N>
bool DecodeContent(const PbWireField& wire, unsigned, std::array<uint8_t, N>& out) {
  if (wire.data.size() != N) return WrongSize(wire, "", N);
  std::copy(wire.data.begin(), wire.data.end(), out.begin());
  return true;
}
template <size_t N>
bool DecodeContent(const PbWireField& wire, unsigned, FixedVector<uint8_t, N>& out) {
  return out.assign(wire.data) ||
         PbFail(wire.number, "no space in \"rest\": need %zu, have %zu\n", wire.data.size(), N);
}

template <PbMessage Message>
bool DecodeFields(ByteView input, Message& message);

template <typename T>
bool DecodeValue(const PbWireField& wire, unsigned flags, T& out) {
  if constexpr (kIsRepeated<T>) {
    if (auto* element = out.append()) return DecodeValue(wire, flags, *element);
    return PbFail(wire.number, "array too big to decode, num_at >= max size: %zu >= %zu\n", out.size(),
                  T::kCapacity);
  } else if constexpr (Scalar<T>) {
    return DecodeScalar(wire, flags, out);
  } else {
    // The kinds of field as the error text numbers them.
    constexpr int kKind = PbMessage<T> ? 3 : std::is_convertible_v<T, std::string_view> ? 0 : 1;
    if (wire.is_varint) return PbFail(wire.number, "expected type %d, got varint instead\n", kKind);
    if constexpr (PbMessage<T>) {
      return DecodeFields(wire.data, out);
    } else {
      return DecodeContent(wire, flags, out);
    }
  }
}

template <PbMessage Message>
bool DecodeFields(ByteView input, Message& message) {
  std::array<bool, std::tuple_size_v<decltype(Message::Schema())>> seen{};
  while (!input.empty()) {
    const std::optional<PbWireField> wire = PbTakeField(input);
    const bool decoded = wire && AllFields<Message>([&](const auto& field, size_t index) {
                           if (field.number != wire->number || seen[index]) return true;
                           auto& value = message.*field.member;
                           seen[index] = !kIsRepeated<std::remove_reference_t<decltype(value)>>;
                           return DecodeValue(*wire, field.flags, value);
                         });
    if (!decoded) return false;
  }
  return true;
}

}  // namespace pb_detail

// Puts every field back to its default, without a temporary: some messages are tens of kilobytes.
template <PbMessage Message>
void pb_reset(Message& message) {
  static_assert(std::is_trivially_destructible_v<Message>);
  new (&message) Message{};
}

// Returns the bytes written to `buffer`; none when they do not fit. See pb_last_error.
template <PbMessage Message>
std::optional<ByteView> pb_encode(const Message& message, std::span<uint8_t> buffer) {
  PbOutput out(buffer);
  if (!pb_detail::EncodeFields(out, message)) return std::nullopt;
  return out.written();
}

// Resets the message and fills it from `input`. After a failure its content is of no use; see pb_last_error.
template <PbMessage Message>
bool pb_decode(Message& message, ByteView input) {
  pb_reset(message);
  return pb_detail::DecodeFields(input, message);
}

}  // namespace orvik::spotify
