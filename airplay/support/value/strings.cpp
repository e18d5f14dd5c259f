/*
 * Creates, formats, splits and maps string values, working on the std::string held inside a Value.
 * Formatted creation sends its text through the UTF-8 check before it becomes a Value. The readers
 * report a value of another kind as an error, while the mapping from string to number treats it as
 * no match.
 */
#include "airplay/support/value/strings.h"

#include <glib.h>

#include "airplay/support/base/status_or.h"

namespace airplay {

std::optional<Value> CFStringCreateWithBytes(std::string_view text) {
  // GLib counts NUL as invalid, but a string may hold it.
  for (std::string_view rest = text; !rest.empty();) {
    const std::string_view run = rest.substr(0, rest.find('\0'));
    if (!g_utf8_validate_len(run.data(), run.size(), nullptr)) return std::nullopt;
    // Steps over the run and its NUL, but not past the end: "ab\0c" drops 3 bytes, then min(2, 1)
    // = 1.
    rest.remove_prefix(std::min(run.size() + 1, rest.size()));
  }
  return text;
}

std::optional<Value> CFStringCreateV(OSStatus* err, std::string_view format, FormatArgs args) {
  std::string text;
  if (VASPrintF(text, format, args) < 0) return WithStatus(err, kUnknownErr, std::nullopt);
  auto string = CFStringCreateWithBytes(text);
  SetStatus(err, string ? kNoErr : kNoMemoryErr);
  return string;
}

OSStatus CFStringAppendV(Value& string, std::string_view format, FormatArgs args) {
  auto* text = string.As<std::string>();
  return text && AppendPrintF(*text, "%V", format, args) >= 0 ? kNoErr : kUnknownErr;
}

OSStatus CFStringGetOrCopyCStringUTF8(const Value& string, std::string_view& text) {
  if (!string.As<std::string>()) return kUnknownErr;
  // The view borrows the characters inside `string`, so it is good only while that value lives
  // unchanged.
  text = *string.As<std::string>();
  return kNoErr;
}

OSStatus CFStringCopyUTF8CString(const Value& string, std::string& text) {
  std::string_view lent;
  AP_RETURN_IF_ERROR(CFStringGetOrCopyCStringUTF8(string, lent));
  text = lent;
  return kNoErr;
}

Array CFStringCreateComponentsSeparatedByString(std::string_view string, std::string_view separator) {
  Array pieces;
  // An empty separator would be found at 0 and remove nothing, looping forever. With ",", the text
  // "a,b,," gives "a", "b", "" and "".
  for (size_t end; !separator.empty() && (end = string.find(separator)) != string.npos;) {
    pieces.emplace_back(string.substr(0, end));
    string.remove_prefix(end + separator.size());
  }
  pieces.emplace_back(string);
  return pieces;
}

int MapCFStringToValue(ValueView string, int fallback, StringValuePairs pairs) {
  const auto* text = string.As<std::string>();
  for (const auto& [name, value] : pairs) {
    if (text && *text == name) return value;
  }
  return fallback;
}

std::string_view MapValueToCFString(int value, std::string_view fallback, StringValuePairs pairs) {
  // The first pair with the number wins, so order matters when several names share one.
  for (const auto& pair : pairs) {
    if (pair.second == value) return pair.first;
  }
  return fallback;
}

}  // namespace airplay
