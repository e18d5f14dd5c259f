#pragma once

#include <array>
#include <concepts>
#include <type_traits>
#include <variant>

#include "airplay/support/value/value.h"

namespace airplay {

class FormatArg;

// A borrowed argument list. It is itself an argument, of "%V".
class FormatArgs {
 public:
  FormatArgs() = default;
  template <size_t Count>
  FormatArgs(const std::array<FormatArg, Count>& args) : next_(args.data()), left_(Count) {}

  // Takes the next argument; past the last, one that is empty in every reading.
  FormatArg Take();

  // Takes one span or string, or else a pointer and a length (all ones: up to the NUL). None for a null
  // pointer.
  std::optional<ByteView> TakeBytes(size_t* claimedLength = nullptr);

 private:
  const FormatArg* next_ = nullptr;
  size_t left_ = 0;
};

// One borrowed argument of a format, with its type. A conversion that meets another kind of argument than it
// expects prints zero or "<<NULL>>"; it never reinterprets an integer as a pointer.
class FormatArg {
 public:
  // Where "%n" stores its count.
  struct CountTarget {
    void* address;
    size_t size;
  };

  FormatArg() = default;
  FormatArg(std::nullptr_t) {}
  template <typename T>
  requires std::integral<T> || std::is_enum_v<T> FormatArg(T number) : value_(static_cast<int64_t>(number)) {}
  FormatArg(std::floating_point auto number) : value_(static_cast<double>(number)) {}
  FormatArg(const char* text) : value_(text) {}
  FormatArg(std::string_view text) : value_(AsBytes(text)) {}
  FormatArg(const std::string& text) : value_(AsBytes(text)) {}
  FormatArg(ByteView bytes) : value_(bytes) {}
  FormatArg(MutableByteView bytes) : value_(ByteView(bytes)) {}
  FormatArg(const Bytes& bytes) : value_(ByteView(bytes)) {}
  template <size_t Size>
  FormatArg(const std::array<uint8_t, Size>& bytes) : value_(ByteView(bytes)) {}
  FormatArg(const void* pointer) : value_(pointer) {}
  template <std::integral T>
  requires(!std::is_const_v<T> && !std::same_as<T, char>) FormatArg(T* count)
      : value_(CountTarget{count, sizeof(T)}) {}
  FormatArg(const Value& value) : value_(&value) {}
  FormatArg(const Value* value) : value_(value) {}
  FormatArg(Value* value) : value_(value) {}
  FormatArg(ValueView value) : value_(value.get()) {}
  FormatArg(const std::optional<Value>& value) : FormatArg(ValueView(value)) {}
  FormatArg(const Dictionary& dictionary) : value_(&dictionary) {}
  FormatArg(const Dictionary* dictionary) : value_(dictionary) {}
  FormatArg(DictionaryView dictionary) : value_(dictionary.operator->()) {}
  FormatArg(const std::optional<Dictionary>& dictionary) : FormatArg(DictionaryView(dictionary)) {}
  FormatArg(const Array& array) : value_(&array) {}
  FormatArg(const Array* array) : value_(array) {}
  FormatArg(FormatArgs args) : value_(args) {}

  int64_t Integer() const;
  double Double() const;
  const void* Pointer() const;

  // At most `limit` bytes, up to the first NUL.
  std::optional<std::string_view> Text(size_t limit = std::string_view::npos) const;

  // The first `size` bytes behind a pointer or of a span. None if null, or known to be shorter.
  std::optional<ByteView> Memory(size_t size) const;

  // A copy of a value, dictionary or array; a text becomes a string.
  std::optional<Value> Object() const;

  template <typename T>
  const T* As() const {
    return std::get_if<T>(&value_);
  }

 private:
  std::variant<std::monostate, int64_t, double, const char*, ByteView, const void*, CountTarget, const Value*,
               Value*, const Dictionary*, const Array*, FormatArgs>
      value_;
};

// The list borrows from `args`, so use it within the same full expression.
template <typename... Args>
std::array<FormatArg, sizeof...(Args)> MakeFormatArgs(const Args&... args) {
  return {FormatArg(args)...};
}

}  // namespace airplay
