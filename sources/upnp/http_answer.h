#pragma once

// What the renderer's HTTP source makes of a server's answer and of the end of a body: where the body stands
// in the resource, how large the resource is, and whether to ask again for what a cut body lacks. Pure: no
// socket, no clock.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvik::upnp {

// The headers of one answer that matter here, from the last answer after any redirect.
struct HttpAnswer {
  long status = 0;
  std::optional<int64_t> content_length;  // of this body
  std::optional<int64_t> range_start;     // from Content-Range
  std::optional<int64_t> range_total;     // from Content-Range, unless "*"
  bool ranges_refused = false;            // "Accept-Ranges: none"
  std::string content_type;
};

// "bytes 100-199/1000" or "bytes 100-199/*": the first byte and the total, when given.
struct ContentRange {
  int64_t start = 0;
  std::optional<int64_t> total;
};
std::optional<ContentRange> ParseContentRange(std::string_view value);

// The format of a body of raw 16-bit big-endian PCM ("audio/L16;rate=48000;channels=1"), which no stream
// type finder can recognise and which is therefore told from its Content-Type.
struct L16Format {
  int rate = 44100;
  int channels = 2;
};
std::optional<L16Format> L16FormatOf(std::string_view content_type);

// Reads one header line into the answer; a status line begins a new answer (a redirect's is replaced).
void ReadHeaderLine(std::string_view line, HttpAnswer& answer);

// A body serves a request from `asked_from` only if it begins there. A server that ignores the Range (200) or
// answers from elsewhere would otherwise be heard from the wrong place.
bool BeginsWhereAsked(const HttpAnswer& answer, int64_t asked_from);

// When the rest of a cut body is asked for, a server that sends the whole resource again (200, or 206 from
// byte 0) still serves the rest, once the bytes before it are dropped: true when the answer is of the same
// resource, as far as its size tells.
bool ServesTheWholeAgain(const HttpAnswer& answer, std::optional<int64_t> known_size);

// The size of the whole resource, when the answer tells it.
std::optional<int64_t> ResourceSize(const HttpAnswer& answer, int64_t asked_from);

// A later part can be asked for only of a resource of known size whose server does not refuse ranges.
bool CanAskForPart(const HttpAnswer& answer, int64_t asked_from);

// What follows when a body stops coming at `position`.
enum class AfterBody { kEnd, kAskAgain, kFail };
AfterBody WhatFollows(bool completed, int64_t position, std::optional<int64_t> size, bool can_ask_for_part,
                      int tries_left);

}  // namespace orvik::upnp
