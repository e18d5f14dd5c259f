#pragma once

#include "airplay/support/text/printf.h"

namespace airplay {

// The formatter's insides: one function for each family of conversions. Each takes its own arguments.

// What stands between "%" and the conversion character.
struct PrintFFormat {
  bool leftJustify = false;
  bool zeroPad = false;
  bool suppress = false;
  char sign = '\0';  // For numbers that are not negative.
  int altForm = 0;
  int group = 0;
  int bits = 32;
  size_t fieldWidth = 0;
  std::optional<size_t> precision;
};

constexpr std::string_view kNullText = "<<NULL>>";

inline std::string Indentation(size_t level) { return std::string(4 * level, ' '); }

std::string FormatInteger(const PrintFFormat& format, char code, int64_t argument);
std::string FormatPointer(const void* pointer);
std::string FormatDouble(const PrintFFormat& format, double number);
std::string FormatCharacters(const PrintFFormat& format, uint32_t code, int count);
std::string FormatStatus(const PrintFFormat& format, OSStatus status);
std::string FormatNow(const PrintFFormat& format);
std::string FormatAddress(const PrintFFormat& format, const FormatArg& argument);

std::string FormatText(const PrintFFormat& format, const FormatArg& argument);
std::string FormatUTF16(const PrintFFormat& format, const FormatArg& argument);
std::string FormatLines(std::string_view text, size_t indent);

std::string FormatHex(const PrintFFormat& format, FormatArgs& args);
std::string HexDump(ByteView bytes, size_t maximum, size_t indent, bool foldRepeats = false);

// Containers, data and dates, as an indented tree.
std::string FormatTree(const PrintFFormat& format, const Value& value, bool maskSecrets);

}  // namespace airplay
