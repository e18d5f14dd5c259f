/*
 * Feeds header lines and plain values to the functions that read an HTTP answer and decide what to
 * do with its body, with no network involved. Read folds a list of lines through ReadHeaderLine
 * into one HttpAnswer, and the tests check its fields or hand it to the deciding functions. The
 * order of the lines matters, since a status line starts the answer afresh. Tables of cases pair
 * an input with the verdict expected for it.
 */
#include "sources/upnp/http_answer.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string_view>

namespace orvik::upnp {
namespace {

// The one answer is carried from line to line, so a later line acts on what the earlier ones left
// in it. Lines may come with or without their CRLF; the tests pass both.
HttpAnswer Read(std::initializer_list<std::string_view> lines) {
  HttpAnswer answer;
  for (const std::string_view line : lines) ReadHeaderLine(line, answer);
  return answer;
}

TEST(HttpAnswer, ContentRangeGivesTheFirstByteAndTheTotal) {
  const auto range = ParseContentRange("bytes 65536-1048575/1048576");
  ASSERT_TRUE(range);
  EXPECT_EQ(range->start, 65536);
  EXPECT_EQ(range->total, 1048576);
  // An unknown total, written as an asterisk, still parses: the range is there and its total is
  // empty. The unit is matched whatever its case.
  EXPECT_EQ(ParseContentRange("Bytes 0-9/*")->total, std::nullopt);
  // In turn: an end before the start, a total of 99 that leaves no byte 99, another unit, no
  // start, no total, and no range at all.
  for (const char* bad :
       {"bytes 10-5/100", "bytes 0-99/99", "items 0-9/10", "bytes -5/10", "bytes 0-9", "bytes */10"}) {
    EXPECT_FALSE(ParseContentRange(bad)) << bad;
  }
}

TEST(HttpAnswer, AnL16ContentTypeGivesTheRateAndChannels) {
  const HttpAnswer answer = Read({"HTTP/1.1 200 OK", "content-type: audio/l16;rate=48000;channels=1"});
  const auto format = L16FormatOf(answer.content_type);
  ASSERT_TRUE(format);
  EXPECT_EQ(format->rate, 48000);
  EXPECT_EQ(format->channels, 1);

  const auto defaults = L16FormatOf("audio/L16");
  ASSERT_TRUE(defaults);
  EXPECT_EQ(defaults->rate, 44100);
  EXPECT_EQ(defaults->channels, 2);
  // Type and parameter names are matched without regard to case, spaces may stand around the
  // separators, and a value may be quoted.
  EXPECT_EQ(L16FormatOf("Audio/L16 ; Channels = \"2\" ; rate=22050")->rate, 22050);

  // A rate of zero or a channel count that is no number refuses the whole type instead of falling
  // back to the defaults.
  for (const char* other :
       {"audio/x-wav", "audio/L24;rate=44100", "audio/L16;rate=0", "audio/L16;channels=x", ""})
    EXPECT_FALSE(L16FormatOf(other)) << other;
}

TEST(HttpAnswer, AShoutcastStatusLineBeginsAnAnswer) {
  const HttpAnswer answer = Read({"ICY 200 OK\r\n", "Content-Type: audio/mpeg\r\n", "\r\n"});
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.content_type, "audio/mpeg");
}

TEST(HttpAnswer, OnlyTheLastAnswerOfARedirectCounts) {
  const HttpAnswer answer =
      Read({"HTTP/1.1 302 Found\r\n", "Content-Length: 5\r\n", "Accept-Ranges: none\r\n", "\r\n",
            "HTTP/1.1 206 Partial Content\r\n", "content-range: bytes 100-199/1000\r\n",
            "CONTENT-LENGTH: 100\r\n", "\r\n"});
  EXPECT_EQ(answer.status, 206);
  EXPECT_EQ(answer.content_length, 100);
  EXPECT_EQ(answer.range_start, 100);
  // The 206 sends no Accept-Ranges, so this shows that the second status line cleared the refusal
  // of the 302.
  EXPECT_FALSE(answer.ranges_refused);
  // The total after the slash wins: start plus length would give just 100 + 100 = 200.
  EXPECT_EQ(ResourceSize(answer, 100), 1000);
  EXPECT_TRUE(CanAskForPart(answer, 100));
}

TEST(HttpAnswer, TheWholeResourceAgainServesTheRestOnlyIfItIsTheSameSize) {
  struct Case {
    std::initializer_list<std::string_view> lines;
    std::optional<int64_t> known_size;
    bool serves;
  };
  // A 206 counts as the whole when its range starts at 0; starting at 10 it does not, though its
  // total agrees.
  const Case cases[] = {
      {{"HTTP/1.1 200 OK", "Content-Length: 100000"}, 100000, true},
      {{"HTTP/1.1 206 Partial Content", "Content-Range: bytes 0-99999/100000"}, 100000, true},
      {{"HTTP/1.1 200 OK"}, 100000, true},                            // no size to tell otherwise
      {{"HTTP/1.1 200 OK", "Content-Length: 90000"}, 100000, false},  // another resource
      {{"HTTP/1.1 200 OK", "Content-Length: 90000"}, std::nullopt, true},
      {{"HTTP/1.1 206 Partial Content", "Content-Range: bytes 10-99999/100000"}, 100000, false},
      {{"HTTP/1.1 404 Not Found", "Content-Length: 100000"}, 100000, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ServesTheWholeAgain(Read(c.lines), c.known_size), c.serves) << *std::next(c.lines.begin());
  }
}

// A body heard from the wrong place would repeat the start of the track, or skip into it.
TEST(HttpAnswer, ABodyServesTheRequestOnlyFromWhereItWasAskedFor) {
  struct Case {
    std::initializer_list<std::string_view> lines;
    int64_t asked_from;
    bool fits;
  };
  // A 206 has to name its start, so one without Content-Range fits no request here, while a 200
  // begins at 0.
  const Case cases[] = {
      {{"HTTP/1.1 200 OK"}, 0, true},
      {{"HTTP/1.1 200 OK"}, 65536, false},  // the Range ignored
      {{"HTTP/1.1 206 Partial Content", "Content-Range: bytes 65536-99999/100000"}, 65536, true},
      {{"HTTP/1.1 206 Partial Content", "Content-Range: bytes 0-99999/100000"}, 65536, false},
      {{"HTTP/1.1 206 Partial Content"}, 65536, false},
      {{"HTTP/1.0 404 Not Found"}, 0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BeginsWhereAsked(Read(c.lines), c.asked_from), c.fits)
        << *c.lines.begin() << " from " << c.asked_from;
  }
}

TEST(HttpAnswer, OnlyAResourceOfKnownSizeWhoseServerTakesRangesIsAskedForInParts) {
  EXPECT_TRUE(CanAskForPart(Read({"HTTP/1.1 200 OK", "Content-Length: 1000"}), 0));
  EXPECT_EQ(ResourceSize(Read({"HTTP/1.1 200 OK", "Content-Length: 1000"}), 0), 1000);
  EXPECT_FALSE(CanAskForPart(Read({"HTTP/1.1 200 OK", "Content-Length: 1000", "Accept-Ranges: none"}), 0));
  EXPECT_FALSE(CanAskForPart(Read({"HTTP/1.1 200 OK", "Transfer-Encoding: chunked"}), 0));
  // With the total unknown, the size is worked out from where the part begins and how long it is:
  // 10 + 10 = 20.
  EXPECT_EQ(
      ResourceSize(
          Read({"HTTP/1.1 206 Partial Content", "Content-Range: bytes 10-19/*", "Content-Length: 10"}), 10),
      20);
  // A negative length counts as no size at all.
  EXPECT_FALSE(ResourceSize(Read({"HTTP/1.1 200 OK", "Content-Length: -3"}), 0));
}

TEST(HttpAnswer, ABodyCutShortIsAskedForAgainAFewTimesAndOtherwiseEnds) {
  struct Case {
    bool completed;
    int64_t position;
    std::optional<int64_t> size;
    bool can_ask_for_part;
    int tries_left;
    AfterBody follows;
  };
  // Where the size is known, reaching it ends the track whatever the transfer reported. Short of
  // it, another request follows while a try is left and parts can be asked for. With no size,
  // completed alone decides.
  const Case cases[] = {
      {true, 1000, 1000, true, 3, AfterBody::kEnd},
      {false, 1000, 1000, true, 0, AfterBody::kEnd},  // the whole came, whatever the link did after
      {false, 65536, 1000000, true, 3, AfterBody::kAskAgain},
      {true, 65536, 1000000, true, 1, AfterBody::kAskAgain},  // a server that ends early without an error
      {false, 65536, 1000000, true, 0, AfterBody::kFail},
      {false, 65536, 1000000, false, 3, AfterBody::kFail},
      {true, 65536, std::nullopt, false, 3, AfterBody::kEnd},  // a close ends a body of no told length
      {false, 65536, std::nullopt, false, 3, AfterBody::kFail},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WhatFollows(c.completed, c.position, c.size, c.can_ask_for_part, c.tries_left), c.follows)
        << c.position << (c.completed ? " completed" : " failed") << " tries " << c.tries_left;
  }
}

}  // namespace
}  // namespace orvik::upnp
