#include "airplay/support/http/header_fields.h"

#include <span>
#include <utility>

#include "airplay/support/text/cursor.h"

namespace airplay {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsTokenDelimiter(char c) {
  return std::string_view("()<>@,;:\\\"[]?={} \t").find(c) != std::string_view::npos;
}

// The opening quote has been taken. Escapes stay in the result.
std::optional<std::string_view> TakeQuoted(std::string_view& text) {
  for (size_t quote = text.find('"'); quote != text.npos; quote = text.find('"', quote + 1)) {
    if (quote == 0 || text[quote - 1] != '\\') return TakeCount(text, quote + 1).substr(0, quote);
  }
  return std::nullopt;
}

}  // namespace

OSStatus HTTPGetHeaderField(std::string_view header, std::string_view name, HTTPField& field) {
  while (!header.empty()) {
    std::string_view line = TakeLine(header);
    const std::string_view found = name.empty() ? TakeUntil(line, ":") : TakeCount(line, name.size());
    if (!TakeChar(line, ':') || (!name.empty() && !EqualsIgnoringCase(found, name))) continue;

    TakeWhile(line, IsBlank);
    const char* const start = line.data();
    while (!header.empty() && IsBlank(header[0])) line = TakeLine(header);
    field = {found, {start, line.data() + line.size()}, header};
    return kNoErr;
  }
  return kNotFoundErr;
}

std::optional<std::string_view> HTTPGetHeaderValue(std::string_view header, std::string_view name) {
  HTTPField field;
  return HTTPGetHeaderField(header, name, field) == kNoErr ? std::optional(field.value) : std::nullopt;
}

std::string_view HTTPParseToken(std::string_view& text) {
  return TakeWhile(text, [](char c) { return IsPrintable(c) && !IsTokenDelimiter(c); });
}

OSStatus HTTPParseParameter(std::string_view& text, HTTPParameter& parameter) {
  SkipSpace(text);
  if (text.empty()) return kEndingErr;
  const size_t before = text.size();
  parameter = {HTTPParseToken(text)};
  SkipSpace(text);
  if (TakeChar(text, '=')) {
    SkipSpace(text);
    const auto value = TakeChar(text, '"') ? TakeQuoted(text) : HTTPParseToken(text);
    if (!value) return kMalformedErr;
    parameter.value = *value;
    SkipSpace(text);
  }
  if (!text.empty() && IsTokenDelimiter(text[0])) {
    parameter.delimiter = TakeCount(text, 1)[0];
    SkipSpace(text);
  }
  // A control or non-ASCII byte is neither token nor delimiter, and would keep the caller's loop going for
  // ever.
  return text.size() < before ? kNoErr : kMalformedErr;
}

void HTTPCopyParameters(std::string_view text,
                        std::span<const std::pair<std::string_view, std::string*>> fields) {
  for (HTTPParameter parameter; HTTPParseParameter(text, parameter) == kNoErr;) {
    for (const auto& [name, field] : fields) {
      if (EqualsIgnoringCase(parameter.name, name)) *field = parameter.value;
    }
  }
}

OSStatus HTTPParseRTPInfo(std::string_view header, uint16_t* seq, uint32_t* rtpTime) {
  auto text = HTTPGetHeaderValue(header, "RTP-Info");
  if (!text) return kNotFoundErr;
  bool haveSeq = !seq;
  bool haveTime = !rtpTime;
  for (HTTPParameter parameter; HTTPParseParameter(*text, parameter) == kNoErr;) {
    if (seq && EqualsIgnoringCase(parameter.name, "seq")) {
      haveSeq = SNScanF(parameter.value, "%u", seq) == 1;
      if (!haveSeq) return kMalformedErr;
    } else if (rtpTime && EqualsIgnoringCase(parameter.name, "rtptime")) {
      haveTime = SNScanF(parameter.value, "%u", rtpTime) == 1;
      if (!haveTime) return kMalformedErr;
    }
  }
  return haveSeq && haveTime ? kNoErr : kNotFoundErr;
}

OSStatus HTTPParseByteRangeRequest(std::string_view value, uint64_t size, uint64_t& start, uint64_t& end) {
  constexpr std::string_view kUnit = "bytes=";
  if (value.size() <= kUnit.size()) return kUnderrunErr;
  if (!EqualsIgnoringCase(TakeCount(value, kUnit.size()), kUnit)) return kTypeErr;
  const auto first = TakeNumber(value);
  if (!TakeChar(value, '-')) return kMalformedErr;
  const auto last = TakeNumber(value);
  if (!first && !last) return kValueErr;
  if (!value.empty()) return kMalformedErr;

  const uint64_t from = first ? *first : size - std::min(size, *last);
  const uint64_t to = first && last && *last < size ? *last + 1 : size;
  if (from >= to) return kRangeErr;
  start = from;
  end = to;
  return kNoErr;
}

std::string HTTPMakeDateString(time_t time) {
  tm utc{};
  char text[64];
  return gmtime_r(&time, &utc) && strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &utc) > 0 ? text
                                                                                                     : "";
}

}  // namespace airplay
