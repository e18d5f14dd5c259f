#pragma once

#include <ctime>
#include <optional>
#include <span>
#include <utility>

#include "airplay/support/base/status.h"
#include "airplay/support/text/scanf.h"

namespace airplay {

// Searches and parses the text of an HTTP or RTSP header. All results borrow from that text.

// One field. `value` runs through its continuation lines; `rest` starts at the line after them.
struct HTTPField {
  std::string_view name;
  std::string_view value;
  std::string_view rest;
};

// The first field called `name`, in any case; for an empty name, the first line with a colon.
OSStatus HTTPGetHeaderField(std::string_view header, std::string_view name, HTTPField& field);
std::optional<std::string_view> HTTPGetHeaderValue(std::string_view header, std::string_view name);

// The count of SNScanF, or kNotFoundErr.
template <typename... Args>
int HTTPScanFHeaderValue(std::string_view header, std::string_view name, std::string_view format,
                         Args&&... args) {
  const auto value = HTTPGetHeaderValue(header, name);
  return value ? SNScanF(*value, format, args...) : kNotFoundErr;
}

// name, name=token or name="text", and the delimiter behind it (or NUL).
struct HTTPParameter {
  std::string_view name;
  std::string_view value;
  char delimiter = '\0';
};

// Both take their result off the front of `text`. kEndingErr when no parameter is left.
std::string_view HTTPParseToken(std::string_view& text);
OSStatus HTTPParseParameter(std::string_view& text, HTTPParameter& parameter);

// Copies the value of each parameter of `text` that `fields` names, in any case, to its place.
void HTTPCopyParameters(std::string_view text,
                        std::span<const std::pair<std::string_view, std::string*>> fields);

// Reads "RTP-Info"; each value that is asked for must be there.
OSStatus HTTPParseRTPInfo(std::string_view header, uint16_t* seq, uint32_t* rtpTime);

// Reads "bytes=S-E", "bytes=S-" or "bytes=-N" of a resource of `size` bytes. `end` is exclusive.
OSStatus HTTPParseByteRangeRequest(std::string_view value, uint64_t size, uint64_t& start, uint64_t& end);

std::string HTTPMakeDateString(time_t time);

}  // namespace airplay
