/*
 * Gathers header lines, handed over one at a time, into an HttpAnswer, which the other functions
 * then read without changing. The status line has to come first, because it wipes whatever was
 * gathered before it. BeginsWhereAsked and ResourceSize judge the gathered answer against the
 * offset that was asked for, and ServesTheWholeAgain and CanAskForPart build on them. WhatFollows
 * sees no answer at all: it decides from plain values once a body has stopped.
 */
#include "sources/upnp/http_answer.h"

#include "utility/text.h"

namespace orvik::upnp {

std::optional<ContentRange> ParseContentRange(std::string_view value) {
  constexpr std::string_view kUnit = "bytes ";
  value = Trim(value);
  if (!StartsWithIgnoringCase(value, kUnit)) return std::nullopt;
  value.remove_prefix(kUnit.size());
  const size_t dash = value.find('-');
  const size_t slash = value.find('/');
  if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) return std::nullopt;
  const auto start = ParseInteger<int64_t>(Trim(value.substr(0, dash)));
  // In "100-199/1000" the dash is at 3 and the slash at 7, so three characters from 4 on are
  // taken: "199".
  const auto last = ParseInteger<int64_t>(Trim(value.substr(dash + 1, slash - dash - 1)));
  if (!start || !last || *start < 0 || *last < *start) return std::nullopt;
  const std::string_view total_text = Trim(value.substr(slash + 1));
  if (total_text == "*") return ContentRange{.start = *start};
  const auto total = ParseInteger<int64_t>(total_text);
  // The last byte is counted from zero and inclusive, so 100-199 needs a total of at least 200.
  if (!total || *total <= *last) return std::nullopt;
  return ContentRange{.start = *start, .total = *total};
}

std::optional<L16Format> L16FormatOf(std::string_view content_type) {
  const std::vector<std::string_view> parts = Split(content_type, ';');
  if (parts.empty() || !EqualsIgnoringCase(Trim(parts[0]), "audio/L16")) return std::nullopt;
  constexpr int kMostChannels = 8;
  constexpr int kHighestRate = 384000;
  L16Format format;
  for (size_t i = 1; i < parts.size(); ++i) {
    const std::string_view parameter = Trim(parts[i]);
    const size_t equals = parameter.find('=');
    // A parameter without a value is passed over; a rate or channel count that is never given
    // keeps its default.
    if (equals == std::string_view::npos) continue;
    const std::string_view name = Trim(parameter.substr(0, equals));
    std::string_view value = Trim(parameter.substr(equals + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    const auto number = ParseInteger<int>(value);
    if (EqualsIgnoringCase(name, "rate")) {
      // A rate that is given but unusable rejects the whole format, since falling back to the
      // default would play the body at the wrong speed.
      if (!number || *number <= 0 || *number > kHighestRate) return std::nullopt;
      format.rate = *number;
    } else if (EqualsIgnoringCase(name, "channels")) {
      if (!number || *number <= 0 || *number > kMostChannels) return std::nullopt;
      format.channels = *number;
    }
  }
  return format;
}

void ReadHeaderLine(std::string_view line, HttpAnswer& answer) {
  line = Trim(line);
  if (StartsWithIgnoringCase(line, "HTTP/") || StartsWithIgnoringCase(line, "ICY ")) {  // Shoutcast's own
    answer = {};
    const std::vector<std::string_view> words = Split(line, ' ');
    // An unreadable status becomes 0, which BeginsWhereAsked accepts for no offset.
    if (words.size() >= 2) answer.status = ParseInteger<long>(words[1]).value_or(0);
    return;
  }
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return;
  const std::string_view name = Trim(line.substr(0, colon));
  const std::string_view value = Trim(line.substr(colon + 1));
  if (EqualsIgnoringCase(name, "Content-Length")) {
    answer.content_length = ParseInteger<int64_t>(value);
    if (answer.content_length && *answer.content_length < 0) answer.content_length.reset();
  } else if (EqualsIgnoringCase(name, "Content-Range")) {
    const auto range = ParseContentRange(value);
    // A malformed range clears both values, and a 206 without a start then matches no offset.
    answer.range_start = range ? std::optional(range->start) : std::nullopt;
    answer.range_total = range ? range->total : std::nullopt;
  } else if (EqualsIgnoringCase(name, "Accept-Ranges")) {
    answer.ranges_refused = EqualsIgnoringCase(value, "none");
  } else if (EqualsIgnoringCase(name, "Content-Type")) {
    answer.content_type = value;
  }
}

bool BeginsWhereAsked(const HttpAnswer& answer, int64_t asked_from) {
  constexpr long kOk = 200;
  constexpr long kPartialContent = 206;
  if (answer.status == kOk) return asked_from == 0;
  return answer.status == kPartialContent && answer.range_start == asked_from;
}

bool ServesTheWholeAgain(const HttpAnswer& answer, std::optional<int64_t> known_size) {
  if (!BeginsWhereAsked(answer, 0)) return false;
  const std::optional<int64_t> size = ResourceSize(answer, 0);
  // A size missing on either side can't contradict the other, so it counts as a match.
  return !known_size || !size || size == known_size;
}

std::optional<int64_t> ResourceSize(const HttpAnswer& answer, int64_t asked_from) {
  if (answer.range_start) {
    if (answer.range_total) return answer.range_total;
    // The length is of this part alone: 900 bytes from byte 100 on give 1000.
    if (answer.content_length) return *answer.range_start + *answer.content_length;
    return std::nullopt;
  }
  if (!answer.content_length) return std::nullopt;
  // Without a range, a length that answers a request from a later byte could be of the rest or of
  // the whole, so it tells no size.
  return asked_from == 0 ? answer.content_length : std::nullopt;
}

bool CanAskForPart(const HttpAnswer& answer, int64_t asked_from) {
  return ResourceSize(answer, asked_from).has_value() && !answer.ranges_refused;
}

AfterBody WhatFollows(bool completed, int64_t position, std::optional<int64_t> size, bool can_ask_for_part,
                      int tries_left) {
  // Without a size, a body that ends is the whole of it: a close is how such a server says so.
  const bool whole = size ? position >= *size : completed;
  // With a size of 1000, a body cut at 1000 has ended, while one that completes at 600 has not and
  // is asked for again if tries remain.
  if (whole) return AfterBody::kEnd;
  if (can_ask_for_part && tries_left > 0) return AfterBody::kAskAgain;
  return AfterBody::kFail;
}

}  // namespace orvik::upnp
