#pragma once

// The bounded formatter for protocol texts. It is not printf: there are no flags or widths, and
//   %s, %S  a text              %d, %D  a signed number     %U  an unsigned number
//   %h      bytes as hex        %u      a text, URL form-encoded
// Anything else, "%%" included, fails. The output is always terminated; after a failure it holds what came
// before the piece that failed.

#include <array>
#include <concepts>
#include <cstdint>
#include <span>
#include <string_view>
#include <variant>

namespace orvik::spotify {

// One argument of the formatter. An argument that does not suit its conversion fails the call.
struct PrintArgument {
  template <std::signed_integral T>
  PrintArgument(T number) : value(static_cast<int64_t>(number)) {}
  template <std::unsigned_integral T>
  PrintArgument(T number) : value(static_cast<uint64_t>(number)) {}
  template <std::convertible_to<std::string_view> T>
  PrintArgument(const T& text) : value(std::string_view(text)) {}
  template <std::convertible_to<std::span<const uint8_t>> T>
  PrintArgument(const T& bytes) : value(std::span<const uint8_t>(bytes)) {}

  std::variant<int64_t, uint64_t, std::string_view, std::span<const uint8_t>> value;
};

bool util_print(std::span<char> out, std::string_view format, std::span<const PrintArgument> arguments);

template <typename... Args>
bool util_snprintf(std::span<char> out, std::string_view format, const Args&... args) {
  const std::array<PrintArgument, sizeof...(Args)> arguments{PrintArgument(args)...};
  return util_print(out, format, arguments);
}

// Returns the terminator of what it wrote, where the next call may go on. Null after a failure, and for a
// null start, so that a chain of calls needs one check.
template <typename... Args>
char* util_sprintf_append(char* start, char* end, std::string_view format, const Args&... args) {
  if (!start || !util_snprintf({start, end}, format, args...)) return nullptr;
  return start + std::string_view(start).size();
}

}  // namespace orvik::spotify
