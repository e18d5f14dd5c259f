#include "zorev/common/trace_line.h"

#include <cstdio>

namespace quarn {

void writeTraceLine(const char* tag, const char* format, va_list arguments) {
  char text[4096];
  std::vsnprintf(text, sizeof text, format, arguments);
  std::printf("[%s] : %s\n", tag, text);
  std::fflush(stdout);
}

}  // namespace quarn
