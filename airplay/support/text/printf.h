#pragma once

#include <cstdio>
#include <functional>
#include <span>

#include "airplay/support/base/status.h"
#include "airplay/support/text/format_args.h"

namespace airplay {

// printf over typed arguments. "%s" also takes std::string and std::string_view; "%e" and "%g" do not exist.
// Integers are cut to 32 bits unless the size is "ll" or "j" (64), or "l", "z" or "t" (the machine's width).
//
//   %@          Value, Dictionary or Array          %m  %#m    status as text; with its number
//   %H          hex dump: bytes, maximum            %C  %b     four-character code; binary
//   %.4a %.6a %.16a   IPv4, MAC, IPv6 address       %##a       pointer to a socket address
//   %U  %#U     UUID, little- or big-endian         %N         local time
//   %V          format, FormatArgs                  %?x        nothing if the first argument is 0
//   %{ptr}  %{text}  %{asbd}                        %S         UTF-16 text
//
// "bytes" is a span, or a pointer and a length. Unless they return an OSStatus, the functions return the
// length of the complete text, whether or not it fitted, or a negative status.

// Receives one piece of the text. A negative result stops the formatting.
using PrintFUserCallBack = std::function<int(std::string_view text)>;

// Where the engine writes.
struct PrintFContext {
  PrintFUserCallBack callback;
  bool maskSecrets = false;  // For logs: "%@" hides the values of keys that hold passwords and keys.
};

int PrintFCoreVAList(const PrintFContext& context, std::string_view format, FormatArgs args);
template <typename... Args>
int PrintFCore(const PrintFContext& context, std::string_view format, const Args&... args) {
  return PrintFCoreVAList(context, format, MakeFormatArgs(args...));
}

// Terminates the text, and never cuts inside a UTF-8 character.
int VSNPrintF(std::span<char> buffer, std::string_view format, FormatArgs args);
template <typename... Args>
int SNPrintF(std::span<char> buffer, std::string_view format, const Args&... args) {
  return VSNPrintF(buffer, format, MakeFormatArgs(args...));
}

// Appends at the front of `room` and shrinks it. kOverrunErr if cut, kNoSpaceErr if `room` was empty.
OSStatus VSNPrintF_Add(std::span<char>& room, std::string_view format, FormatArgs args);
template <typename... Args>
OSStatus SNPrintF_Add(std::span<char>& room, std::string_view format, const Args&... args) {
  return VSNPrintF_Add(room, format, MakeFormatArgs(args...));
}

// Uses the whole buffer and writes no terminator.
int VMemPrintF(std::span<char> buffer, std::string_view format, FormatArgs args);
template <typename... Args>
int MemPrintF(std::span<char> buffer, std::string_view format, const Args&... args) {
  return VMemPrintF(buffer, format, MakeFormatArgs(args...));
}

int VASPrintF(std::string& text, std::string_view format, FormatArgs args);
template <typename... Args>
int ASPrintF(std::string& text, std::string_view format, const Args&... args) {
  return VASPrintF(text, format, MakeFormatArgs(args...));
}

template <typename... Args>
int AppendPrintF(std::string& text, std::string_view format, const Args&... args) {
  return ASPrintF(text, "%s%V", text, format, FormatArgs(MakeFormatArgs(args...)));
}

// The text itself; empty if the format is malformed.
template <typename... Args>
std::string StringF(std::string_view format, const Args&... args) {
  std::string text;
  ASPrintF(text, format, args...);
  return text;
}

// Ends with one call for an empty piece.
int VCPrintF(const PrintFUserCallBack& callback, std::string_view format, FormatArgs args);
template <typename... Args>
int CPrintF(const PrintFUserCallBack& callback, std::string_view format, const Args&... args) {
  return VCPrintF(callback, format, MakeFormatArgs(args...));
}

int VFPrintF(FILE* file, std::string_view format, FormatArgs args);
template <typename... Args>
int FPrintF(FILE* file, std::string_view format, const Args&... args) {
  return VFPrintF(file, format, MakeFormatArgs(args...));
}

}  // namespace airplay
