#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

#include "utility/text.h"

namespace orvik::spotify {

// A zero-terminated text in a field of `Size` bytes, so of at most Size - 1 characters. Assigning a longer
// text cuts it.
template <size_t Size>
class FixedText {
 public:
  static constexpr size_t kMaxLength = Size - 1;

  constexpr FixedText() = default;
  constexpr explicit FixedText(std::string_view text) { assign(text); }

  // Returns false when the text had to be cut.
  constexpr bool assign(std::string_view text) {
    const size_t length = std::min(text.size(), kMaxLength);
    for (size_t i = 0; i < Size; ++i) chars_[i] = i < length ? text[i] : '\0';
    return length == text.size();
  }
  constexpr FixedText& operator=(std::string_view text) {
    assign(text);
    return *this;
  }
  constexpr void clear() { chars_.fill('\0'); }

  constexpr const char* c_str() const { return chars_.data(); }
  constexpr std::string_view view() const { return chars_.data(); }
  constexpr operator std::string_view() const { return view(); }
  constexpr size_t size() const { return view().size(); }
  constexpr bool empty() const { return chars_[0] == '\0'; }

  constexpr bool operator==(std::string_view other) const { return view() == other; }
  template <size_t OtherSize>
  constexpr bool operator==(const FixedText<OtherSize>& other) const {
    return view() == other.view();
  }

 private:
  std::array<char, Size> chars_{};
};

}  // namespace orvik::spotify
