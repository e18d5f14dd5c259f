#include <bit>

#include "airplay/support/text/cursor.h"
#include "airplay/support/text/printf_conversions.h"
#include "airplay/support/text/utf8_length.h"

namespace airplay {
namespace {

constexpr size_t kWorkBufferSize = 300;

std::string LengthPrefixedText(const FormatArg& argument) {
  const auto length = argument.Memory(1);
  const auto whole = length ? argument.Memory(1 + length->front()) : std::nullopt;
  return std::string(whole ? AsText(whole->subspan(1)) : kNullText);
}

std::string DomainName(const FormatArg& argument) {
  constexpr size_t kMaxLabel = 63;
  std::string text;
  // Each label becomes as long as it was on the wire, so the text's size is also the offset.
  while (const auto head = argument.Memory(text.size() + 1)) {
    const size_t length = head->back();
    if (length == 0) break;
    if (length > kMaxLabel) return StringF("<<INVALID DNS LABEL LENGTH %u>>", length);
    const auto name = argument.Memory(text.size() + 1 + length);
    if (!name || name->size() >= kWorkBufferSize) return "<<DNS NAME TOO LONG>>";
    text.append(AsText(name->last(length))) += '.';
  }
  return text.empty() ? "." : text;
}

std::string_view BareFunctionName(std::string_view text) {
  if (text.starts_with('+') || text.starts_with('-')) return text;
  const size_t colon = text.find(':');
  const bool scoped = colon != text.npos && text.substr(colon).starts_with("::");
  text.remove_prefix(text.rfind(' ', scoped ? colon : text.find('(')) + 1);
  TakeChar(text, '*');
  const size_t end = std::min(text.find_first_of(" ("), text.size());
  const std::string_view rest = text.substr(end);
  return text.substr(0, end + (rest.starts_with("()(") ? 2 : rest.starts_with("()'") ? 3 : 0));
}

}  // namespace

std::string FormatText(const PrintFFormat& format, const FormatArg& argument) {
  const std::string quote = format.group == 0 ? "" : format.group == 1 ? "'" : "\"";
  const size_t precision = format.precision.value_or(std::string_view::npos);
  const size_t limit = format.precision ? precision - std::min(precision, 2 * quote.size()) : precision;
  const auto given = argument.Text(format.altForm == 0   ? limit
                                   : format.altForm == 3 ? std::string_view::npos
                                                         : 0);
  if (!given) return std::string(precision == 0 ? "" : kNullText);

  std::string text;
  switch (format.altForm) {
    case 0:
      text = *given;
      break;
    case 1:
      text = LengthPrefixedText(argument);
      break;
    case 2:
      text = DomainName(argument);
      break;
    case 3:
      text = BareFunctionName(*given);
      break;
    default:
      return StringF("<< ERROR: %%s with too many #'s (%d) >>", format.altForm);
  }
  if (text.size() >= limit) text.resize(TruncatedUTF8Length(text, limit));
  return quote + text + quote;
}

std::string FormatUTF16(const PrintFFormat& format, const FormatArg& argument) {
  if (!argument.Pointer()) return std::string(format.precision == 0u ? "" : kNullText);
  std::optional<std::endian> order;
  if (format.altForm == 1) order = std::endian::big;
  if (format.altForm == 2) order = std::endian::little;

  const size_t limit = format.precision.value_or(SIZE_MAX);
  const auto mark = limit > 0 ? argument.Memory(2) : std::nullopt;
  const bool marked = mark && (AsText(*mark) == "\xFE\xFF" || AsText(*mark) == "\xFF\xFE");
  if (marked) order = mark->front() == 0xFE ? std::endian::big : std::endian::little;
  if (!marked && format.altForm > 2)
    return StringF("<< ERROR: %%S with too many #'s (%d) >>", format.altForm);

  const auto load = order.value_or(std::endian::native) == std::endian::big ? orvik::LoadBig<uint16_t>
                                                                            : orvik::LoadLittle<uint16_t>;
  std::string text;
  for (size_t i = marked; i < limit && text.size() < kWorkBufferSize; ++i) {
    const auto units = argument.Memory(2 * i + 2);
    const uint16_t unit = units ? load(units->last(2).data()) : 0;
    if (unit == 0) break;
    text += !order && unit > UINT8_MAX ? "^" : FormatCharacters({}, unit, 1);
  }
  return text;
}

std::string FormatLines(std::string_view text, size_t indent) {
  std::string lines;
  while (!text.empty()) {
    std::string_view line = TakeUntil(text, "\n");
    const bool ended = TakeChar(text, '\n');
    if (ended && line.ends_with('\r')) line.remove_suffix(1);
    if (!line.empty()) lines.append(Indentation(indent)).append(line);
    if (ended) lines += '\n';
  }
  return lines;
}

}  // namespace airplay
