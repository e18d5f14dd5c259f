#pragma once

#include "airplay/support/base/status.h"
#include "airplay/support/text/format_args.h"
#include "airplay/support/value/value.h"

namespace airplay {

// Builds a property list from a format, such as "{name=%s%kO=[%i%b]}".
//
//   { } [ ]     open and close containers        key=  text;   a literal key, a literal string
//   %s  %.*s    string                           %i  %lli      32-bit, 64-bit integer
//   %b  %f      boolean, double                  %C  %U  %.6a  four-character code, UUID, address, as text
//   %D          data (a span; or pointer, size)  %#D           a value's binary property list, as data
//   %O          a value                          %##O          a dictionary's entries, merged in
//   %T          date from six integers           %ks= %kO= %kC= %kU=  a key
//   %@          copies the open container, once complete, to a Value*
//   %?x         skipped, with its key, if the first argument is 0
//
// A null pointer argument skips its item too.

// With a `parent` (an array or dictionary) the items go into it, and `top` receives the first of them.
OSStatus CFPropertyListBuildFormatted(Value* parent, std::optional<Value>* top, std::string_view format,
                                      FormatArgs args);

inline OSStatus CFPropertyListCreateFormattedVAList(std::optional<Value>& value, std::string_view format,
                                                    FormatArgs args) {
  return CFPropertyListBuildFormatted(nullptr, &value, format, args);
}
template <typename... Args>
OSStatus CFPropertyListCreateFormatted(std::optional<Value>& value, std::string_view format,
                                       const Args&... args) {
  return CFPropertyListCreateFormattedVAList(value, format, MakeFormatArgs(args...));
}

std::optional<Value> CFCreateV(OSStatus* err, std::string_view format, FormatArgs args);
template <typename... Args>
std::optional<Value> CFCreateF(OSStatus* err, std::string_view format, const Args&... args) {
  return CFCreateV(err, format, MakeFormatArgs(args...));
}

}  // namespace airplay
