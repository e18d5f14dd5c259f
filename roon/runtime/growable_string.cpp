#include "roon/runtime/growable_string.h"

#include <cstdio>

namespace orvik::roon {

void RC__string_append_printf(RC__String& string, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  RC__string_append_vprintf(string, format, arguments);
  va_end(arguments);
}

void RC__string_append_vprintf(RC__String& string, const char* format, va_list arguments) {
  va_list measured;
  va_copy(measured, arguments);
  const int added = std::vsnprintf(nullptr, 0, format, measured);
  va_end(measured);
  if (added <= 0) return;
  const size_t start = string.size();
  string.resize(start + added);
  std::vsnprintf(string.data() + start, added + 1, format, arguments);
}

}  // namespace orvik::roon
