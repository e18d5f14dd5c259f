#include "spotify/core/print.h"

#include <algorithm>
#include <charconv>

#include "spotify/core/log.h"
#include "spotify/core/util_bytes.h"

namespace orvik::spotify {
namespace {

// Appends pieces, each whole or not at all, and keeps the text terminated.
class Printer {
 public:
  explicit Printer(std::span<char> out) : rest_(out) { rest_[0] = '\0'; }

  bool Text(std::string_view text) {
    if (text.size() >= rest_.size()) return false;
    std::copy(text.begin(), text.end(), rest_.begin());
    rest_ = rest_.subspan(text.size());
    rest_[0] = '\0';
    return true;
  }

  bool Convert(char conversion, const PrintArgument& argument) {
    const auto* text = std::get_if<std::string_view>(&argument.value);
    switch (conversion) {
      case 's':
      case 'S':
        return text && Text(*text);
      case 'u':
        return text && std::all_of(text->begin(), text->end(), [this](char c) { return FormEncoded(c); });
      case 'd':
      case 'D':
      case 'U':
        return Number<int64_t>(argument) || Number<uint64_t>(argument);
      case 'h': {
        const auto* bytes = std::get_if<ByteView>(&argument.value);
        return bytes && Hex(*bytes);
      }
      default:
        return false;
    }
  }

 private:
  template <typename T>
  bool Number(const PrintArgument& argument) {
    const T* number = std::get_if<T>(&argument.value);
    if (!number) return false;
    char digits[24];
    return Text({digits, std::to_chars(std::begin(digits), std::end(digits), *number).ptr});
  }

  bool Hex(ByteView bytes) {
    if (!SP_ASSERT_AS(bytes.size() * 2 < rest_.size(), "(d_end - d) >= j * 2")) return false;
    util_hex_encode(bytes, rest_);
    rest_ = rest_.subspan(bytes.size() * 2);
    return true;
  }

  bool FormEncoded(char c) {
    const bool is_plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                          c == '_' || c == '.' || c == '-' || c == '~';
    if (is_plain) return Text({&c, 1});
    if (c == ' ') return Text("+");
    char escape[4] = "%";
    util_hex_encode(AsBytes({&c, 1}), std::span(escape).subspan(1));
    return Text(escape);
  }

  std::span<char> rest_;
};

}  // namespace

bool util_print(std::span<char> out, std::string_view format, std::span<const PrintArgument> arguments) {
  if (out.empty()) return false;
  Printer printer(out);
  while (true) {
    const size_t percent = format.find('%');
    if (!printer.Text(format.substr(0, percent))) return false;
    if (percent == std::string_view::npos || percent + 1 == format.size()) return true;
    if (arguments.empty() || !printer.Convert(format[percent + 1], arguments.front())) return false;
    arguments = arguments.subspan(1);
    format.remove_prefix(percent + 2);
  }
}

}  // namespace orvik::spotify
