#include <algorithm>
#include <cmath>
#include <functional>

#include "airplay/support/base/calendar.h"
#include "airplay/support/text/compare.h"
#include "airplay/support/text/printf_conversions.h"

namespace airplay {
namespace {

constexpr size_t kBytesPerLine = 16;
constexpr std::string_view kSecretKeys[] = {"Password", "shk", "sk"};

std::string Characters(ByteView bytes) {
  std::string text(AsText(bytes));
  std::ranges::replace_if(text, std::not_fn(IsPrintable), '^');
  return text;
}

std::string DumpLine(ByteView line) {
  std::string hex = std::string(2 * kBytesPerLine, ' ');
  hex.replace(0, 2 * line.size(), orvik::ToHex(line));
  for (const size_t at : {24, 16, 8}) hex.insert(at, 1, ' ');
  return StringF("%s |%-16s|", hex, Characters(line));
}

std::string FormatDate(Date date) {
  constexpr double kLimit = 1e15;  // Keeps the year inside an int.
  const double time = std::isnan(date.absoluteTime) ? 0 : std::clamp(date.absoluteTime, -kLimit, kLimit);
  const double whole = std::floor(time);
  const CalendarTime at = SecondsToYMD_HMS(static_cast<int64_t>(whole) + kDaysTo2001 * kSecondsPerDay);
  return StringF("%04d-%02d-%02d %02d:%02d:%02d.%06d", at.year, at.month, at.day, at.hour, at.minute,
                 at.second, static_cast<int>((time - whole) * 1e6));
}

// Prints values four blanks deeper for each level of nesting.
struct TreePrinter {
  std::string Print(const Value& value, size_t level, bool inArray = false) const {
    if (const auto* data = value.As<Bytes>()) return PrintData(*data, level, inArray);
    const std::string indent = Indentation(level);
    if (const auto* array = value.As<Array>()) return indent + PrintArray(*array, level);
    if (const auto* dictionary = value.As<Dictionary>()) return indent + PrintDictionary(*dictionary, level);
    if (const auto* text = value.As<std::string>()) return indent + '"' + *text + '"';
    if (const auto* date = value.As<Date>()) return indent + FormatDate(*date);
    if (const auto* number = value.As<int64_t>()) return indent + std::to_string(*number);
    if (const auto* real = value.As<Real>()) return indent + FormatDouble({}, real->value);
    if (const auto* flag = value.As<bool>()) return indent + (*flag ? "true" : "false");
    return indent + (value.IsNull() ? "Null" : StringF("<<UNKNOWN CF OBJECT TYPE: %d>>", value.Type()));
  }

  std::string PrintData(ByteView data, size_t level, bool inArray) const {
    const size_t maximum = format.precision.value_or(data.size());
    return data.size() <= kBytesPerLine && !inArray ? HexDump(data, maximum, 0)
                                                    : "\n" + HexDump(data, maximum, level + 1);
  }

  std::string PrintArray(const Array& array, size_t level) const {
    if (array.empty()) return "[]";
    std::string text = "[\n";
    for (const Value& element : array)
      text += Print(element, level + 1, true) + (&element == &array.back() ? "\n" : ",\n");
    return text + Indentation(level) + "]";
  }

  std::string PrintDictionary(const Dictionary& dictionary, size_t level) const {
    if (dictionary.empty()) return "{}";
    std::string text = "{\n";
    for (const auto& entry : dictionary)
      text += Print(entry.key, level + 1) + " : " + PrintEntryValue(entry, level + 1);
    return text + Indentation(level) + "}";
  }

  std::string PrintEntryValue(const DictionaryEntry& entry, size_t level) const {
    const auto* key = entry.key.As<std::string>();
    if (maskSecrets && key && std::ranges::count(kSecretKeys, *key) > 0) return "<<MASKED>>\n";

    const Value& value = entry.value;
    const auto* array = value.As<Array>();
    const auto* dictionary = value.As<Dictionary>();
    if ((array && !array->empty()) || (dictionary && !dictionary->empty()))
      return "\n" + Print(value, level) + "\n";
    return value.As<Bytes>() && format.altForm != 2 ? Print(value, level) : Print(value, 0) + "\n";
  }

  const PrintFFormat& format;
  bool maskSecrets;
};

}  // namespace

std::string HexDump(ByteView bytes, size_t maximum, size_t indent, bool foldRepeats) {
  const ByteView shown = bytes.first(std::min(bytes.size(), maximum));
  const std::string margin = Indentation(indent);
  const auto lineAt = [&](size_t offset) {
    return shown.subspan(offset, std::min(kBytesPerLine, shown.size() - offset));
  };

  std::string text = StringF("%s%s%s (%zu bytes)\n", margin, bytes.size() > kBytesPerLine ? "+0000: " : "",
                             DumpLine(lineAt(0)), bytes.size());
  size_t repeated = 0;
  const auto reportRepeats = [&] {
    if (repeated > 0)
      text +=
          StringF("%s* (%zu more identical bytes, %zu total)\n", margin, repeated, repeated + kBytesPerLine);
    repeated = 0;
  };
  for (size_t offset = kBytesPerLine; offset < shown.size(); offset += kBytesPerLine) {
    if (foldRepeats && std::ranges::equal(lineAt(offset), lineAt(offset - kBytesPerLine))) {
      repeated += kBytesPerLine;
      continue;
    }
    reportRepeats();
    text += StringF("%s+%04X: %s\n", margin, offset, DumpLine(lineAt(offset)));
  }
  reportRepeats();
  if (shown.size() < bytes.size())
    text += StringF("%s... %zu more bytes ...\n", margin, bytes.size() - shown.size());
  return text;
}

std::string FormatHex(const PrintFFormat& format, FormatArgs& args) {
  size_t claimed = 0;
  const auto given = args.TakeBytes(&claimed);
  const auto maximum = static_cast<size_t>(args.Take().Integer());
  if (!given && claimed > 0) return StringF("<<NULL %zu/%zu>>", claimed, maximum);

  const ByteView bytes = given.value_or(ByteView());
  const ByteView shown = bytes.first(std::min(bytes.size(), maximum));
  const bool fold = format.group > 0;
  switch (format.precision.value_or(0)) {
    case 0:
      if (format.altForm >= 2) return "|" + Characters(shown) + "|";
      return orvik::ToHex(shown, orvik::HexCase::kLower, " ") +
             (format.altForm == 1 ? " |" + Characters(shown) + "|" : "");
    case 1:
      return HexDump(bytes, maximum, format.fieldWidth, fold);
    case 2:
      if (bytes.empty()) return "(0 bytes)\n";
      return bytes.size() <= kBytesPerLine ? HexDump(bytes, maximum, 0)
                                           : "\n" + HexDump(bytes, maximum, format.fieldWidth, fold);
    case 3:
      return orvik::ToHex(shown);
    case 4:
      return orvik::ToHex(shown, orvik::HexCase::kUpper);
    default:
      return "<< BAD %H PRECISION >>";
  }
}

std::string FormatTree(const PrintFFormat& format, const Value& value, bool maskSecrets) {
  const bool container = value.As<Array>() || value.As<Dictionary>();
  return TreePrinter{format, maskSecrets}.Print(value, format.fieldWidth) + (container ? "\n" : "");
}

}  // namespace airplay
