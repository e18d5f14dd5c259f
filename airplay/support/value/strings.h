#pragma once

#include <utility>

#include "airplay/support/base/status.h"
#include "airplay/support/text/printf.h"
#include "airplay/support/value/value.h"

namespace airplay {

// A string value, or none when `text` is not UTF-8.
std::optional<Value> CFStringCreateWithBytes(std::string_view text);

std::optional<Value> CFStringCreateV(OSStatus* err, std::string_view format, FormatArgs args);
template <typename... Args>
std::optional<Value> CFStringCreateF(OSStatus* err, std::string_view format, const Args&... args) {
  return CFStringCreateV(err, format, MakeFormatArgs(args...));
}

OSStatus CFStringAppendV(Value& string, std::string_view format, FormatArgs args);
template <typename... Args>
OSStatus CFStringAppendF(Value& string, std::string_view format, const Args&... args) {
  return CFStringAppendV(string, format, MakeFormatArgs(args...));
}

// kUnknownErr for a value that is no string.
OSStatus CFStringCopyUTF8CString(const Value& string, std::string& text);
OSStatus CFStringGetOrCopyCStringUTF8(const Value& string, std::string_view& text);

// The piece after the last separator is always there. An empty separator gives the whole string.
Array CFStringCreateComponentsSeparatedByString(std::string_view string, std::string_view separator);

using StringValuePairs = std::initializer_list<std::pair<std::string_view, int>>;
int MapCFStringToValue(ValueView string, int fallback, StringValuePairs pairs);
std::string_view MapValueToCFString(int value, std::string_view fallback, StringValuePairs pairs);

}  // namespace airplay
