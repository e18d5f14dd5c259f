#pragma once

#include <cstdarg>

namespace quarn {

// Writes "[tag] : text" to standard output at once, whatever the log level, as one line at info priority on
// the journal's stream. The text is cut at 4095 bytes. The two bus components trace through it.
[[gnu::format(printf, 2, 0)]] void writeTraceLine(const char* tag, const char* format, va_list arguments);

}  // namespace quarn
