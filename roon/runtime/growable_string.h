#pragma once

#include <cstdarg>
#include <string>
#include <string_view>

namespace orvik::roon {

using RC__String = std::string;

inline void RC__string_append(RC__String& string, std::string_view text) { string += text; }
inline void RC__string_append_c(RC__String& string, char character) { string += character; }

void RC__string_append_printf(RC__String& string, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
void RC__string_append_vprintf(RC__String& string, const char* format, va_list arguments)
    __attribute__((format(printf, 2, 0)));

}  // namespace orvik::roon
