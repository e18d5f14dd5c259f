#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace airplay {

// One argument of SNScanF. Every destination knows its size, so no text can overrun it.
class ScanArg {
 public:
  struct Integer {
    void* address;
    size_t size;
  };
  using Target = std::variant<int, Integer, float*, double*, std::span<char>, std::string*, std::string_view*,
                              const char**>;

  ScanArg(int width) : target(width) {}  // For "%.s".
  template <std::integral T>
  ScanArg(T* number) requires(!std::same_as<T, char>) : target(Integer{number, sizeof(T)}) {}
  ScanArg(float* number) : target(number) {}
  ScanArg(double* number) : target(number) {}
  ScanArg(std::span<char> buffer) : target(buffer) {}  // A text that does not fit stops the scan.
  ScanArg(std::string* text) : target(text) {}
  ScanArg(std::string_view* text) : target(text) {}     // For "%&s", "%&c" and "%&[".
  ScanArg(const char** position) : target(position) {}  // For "%#n".

  Target target;
};

// scanf over a counted text, with "%b", "%i", the flag "&" (lend instead of copy) and "#" (may be empty).
// Returns the number of conversions stored.
int VSNScanF(std::string_view text, std::string_view format, std::span<const ScanArg> args);

template <typename... Args>
int SNScanF(std::string_view text, std::string_view format, Args&&... args) {
  return VSNScanF(text, format, std::array<ScanArg, sizeof...(Args)>{ScanArg(args)...});
}

}  // namespace airplay
