/*
 * Tests IncomingFrames, which cuts a client's long data frames into pieces before the websocket
 * library reads them, so that length is announced as the bytes arrive. `header` and `masked` build
 * a client's stream, `reframe` passes it through in reads of a chosen size, and `frames` decodes
 * what comes out. The tests compare the payload, the flags and the charge that `held` gives, which
 * is measured against a model of the library's buffer. The last two cover the upgrade request,
 * which comes before the frames.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zorev/clientcomm/incoming_frames.h"

namespace quarn::test {
namespace {

constexpr std::uint64_t kLimit = 32'000'000;
constexpr char kKey[] = {'\x12', '\x34', '\x56', '\x78'};
constexpr int kText = 0x1;
constexpr int kPing = 0x9;

// A client's frame header, with a length as long as the protocol wants or as `code` forces.
std::string header(int first, std::uint64_t length, bool masked = true, std::optional<int> code = {}) {
  // Lengths below 126 are written in the second byte itself; 126 there means that two length bytes
  // follow and 127 that eight do, highest first. So 9,000 becomes 126, 0x23, 0x28. A forced code
  // can write a length in a longer form than it needs.
  const int written = code.value_or(length < 126 ? int(length) : length <= 0xffff ? 126 : 127);
  std::string bytes{char(first), char((masked ? 0x80 : 0) | written)};
  const int size = written == 126 ? 2 : written == 127 ? 8 : 0;
  for (int shift = 8 * (size - 1); shift >= 0; shift -= 8) bytes += char(length >> shift);
  if (masked) bytes.append(kKey, 4);
  return bytes;
}

std::string masked(const std::string& payload, std::uint64_t offset = 0) {
  std::string bytes = payload;
  // The key position follows the place in the frame's payload: a part that starts at offset 5
  // begins with kKey[1]. Masking twice gives the payload back.
  for (std::size_t index = 0; index < bytes.size(); ++index) bytes[index] ^= kKey[(offset + index) % 4];
  return bytes;
}

struct Frame {
  bool final;
  int opcode;
  std::uint64_t announced;
  std::string payload;  // unmasked, as far as it came
};

// Reads frames the way a server must: each announces its length and is masked with its own key.
std::vector<Frame> frames(const std::string& bytes) {
  std::vector<Frame> out;
  std::size_t at = 0;
  while (at + 2 <= bytes.size()) {
    const auto first = std::uint8_t(bytes[at]), second = std::uint8_t(bytes[at + 1]);
    std::uint64_t length = second & 0x7f;
    at += 2;
    const int size = length == 126 ? 2 : length == 127 ? 8 : 0;
    if (size) length = 0;
    for (int i = 0; i < size; ++i) length = length << 8 | std::uint8_t(bytes[at++]);
    // Takes four key bytes without looking at the mask bit, so it reads masked frames only.
    const std::string key = bytes.substr(at, 4);
    at += 4;
    // substr stops at the end of the bytes, so a frame cut short yields what came, while the
    // announced length stays as the header gave it.
    std::string payload = bytes.substr(at, length);
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] ^= key[i % 4];
    at += payload.size();
    out.push_back({(first & 0x80) != 0, first & 0x0f, length, payload});
  }
  return out;
}

// Passes `stream` through in reads of `read` bytes, as the library would get them.
std::string reframe(IncomingFrames& incoming, const std::string& stream, std::size_t read) {
  std::string out;
  for (std::size_t at = 0; at < stream.size(); at += read) {
    const std::string in = stream.substr(at, read);
    // The output can be longer than the read, as each piece gets a header of its own.
    std::string buffer(IncomingFrames::outputBound(in.size()), '\0');
    buffer.resize(incoming.reframe(in, buffer));
    out += buffer;
  }
  return out;
}

std::string text(std::size_t size) {
  std::string payload(size, 'a');
  // A changing pattern, so that a lost, repeated or misplaced piece shows where equal letters
  // would hide it.
  for (std::size_t i = 0; i < size; ++i) payload[i] = char('a' + i % 26);
  return payload;
}

TEST(IncomingFrames, ALongFrameIsAnnouncedOnlyAsItsBytesArrive) {
  IncomingFrames incoming(kLimit);
  const std::string sent = text(10'000);
  // The header announces 32,000,000 bytes, of which 10,000 come, so no piece may be final.
  const auto out = frames(reframe(incoming, header(0x80 | kText, kLimit) + masked(sent), 1000));
  std::string payload;
  for (const Frame& frame : out) {
    EXPECT_LE(frame.announced, IncomingFrames::kPiece);
    EXPECT_FALSE(frame.final);
    payload += frame.payload;
  }
  EXPECT_EQ(payload, sent);
  EXPECT_EQ(out.front().opcode, kText);
  EXPECT_EQ(out.back().opcode, 0) << "later pieces continue the message";
  EXPECT_GE(incoming.held(), sent.size());
}

TEST(IncomingFrames, AMessageCutIntoPiecesArrivesWholeWhateverTheReads) {
  const std::string first = text(9'000), second = text(5'000);
  // A fragmented message: text of 9,000 then its final continuation of 5,000, with a ping between.
  const std::string stream = header(kText, first.size()) + masked(first) + header(0x80 | kPing, 2) +
                             masked("hi") + header(0x80, second.size()) + masked(second);
  // The stream has 14,024 bytes: the smallest reads split its headers, and the largest takes it
  // whole.
  for (const std::size_t read : {1u, 3u, 13u, 4096u, 16000u}) {
    IncomingFrames incoming(kLimit);
    const auto out = frames(reframe(incoming, stream, read));
    std::string message;
    int finals = 0;
    for (const Frame& frame : out) {
      if (frame.opcode == kPing) {
        EXPECT_EQ(frame.payload, "hi");
        EXPECT_EQ(message.size(), first.size()) << "the ping stays between the frames";
        continue;
      }
      EXPECT_LE(frame.announced, IncomingFrames::kPiece);
      message += frame.payload;
      finals += frame.final;
    }
    EXPECT_EQ(message, first + second) << read;
    EXPECT_EQ(finals, 1) << read;
    EXPECT_TRUE(out.back().final);
    EXPECT_EQ(incoming.held(), 0u) << "the message ended";
  }
}

// The library's buffer for a message, as far as `framed` has come: each frame's header sets aside room for
// the frame in one string, which grows as this standard library grows strings.
std::size_t libraryBuffer(const std::string& framed) {
  std::string payload;
  for (const Frame& frame : frames(framed)) {
    payload.reserve(payload.size() + frame.announced);
    payload += frame.payload;
  }
  return payload.capacity();
}

TEST(IncomingFrames, ALinkIsChargedAtLeastWhatTheLibrarySetsAside) {
  // One long frame, then a fragmented message of a short frame and a long continuation.
  const std::string one = text(1'000'000);
  const std::string start = text(3'000), rest = text(700'000);
  const std::string messages[] = {
      header(0x80 | kText, kLimit) + masked(one),
      header(kText, start.size()) + masked(start) + header(0x80, rest.size()) + masked(rest),
  };
  for (const std::string& stream : messages) {
    IncomingFrames incoming(kLimit);
    std::string framed;
    std::uint64_t most = 0;
    // Leaves out the last read, because the second message would end in it and its charge would
    // fall to 0: of its 703,022 bytes, the final 15,022 are not passed.
    for (std::size_t at = 0; at + 16'000 < stream.size(); at += 16'000) {
      framed += reframe(incoming, stream.substr(at, 16'000), 16'000);
      EXPECT_GE(incoming.held(), libraryBuffer(framed)) << at;
      most = std::max(most, incoming.held());
    }
    EXPECT_LE(most, libraryBuffer(framed)) << "no more than the library sets aside";
  }
}

TEST(IncomingFrames, WhatTheLibraryRefusesUnreadPassesUnchanged) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  // A ping may carry 125 bytes at most, 5,000 fits the two-byte length, and 3 is a reserved
  // opcode. The short frame is valid and goes through uncut.
  const Case cases[] = {
      {"a short frame", header(0x80 | kText, 5) + masked("hello")},
      {"a control frame that claims to be long", header(0x80 | kPing, 70'000) + std::string(100, 'x')},
      {"an unmasked frame", header(0x80 | kText, 70'000, false) + std::string(100, 'x')},
      {"a length past the limit", header(0x80 | kText, kLimit + 1) + std::string(100, 'x')},
      {"a length written longer than it needs",
       header(0x80 | kText, 5'000, true, 127) + std::string(100, 'x')},
      {"a reserved opcode", header(0x83, 70'000) + std::string(100, 'x')},
  };
  for (const Case& test : cases) {
    IncomingFrames incoming(kLimit);
    // Reads of 7 bytes split the longer headers, so what is kept back while a header is incomplete
    // must come out unchanged too.
    EXPECT_EQ(reframe(incoming, test.bytes, 7), test.bytes) << test.what;
  }
}

TEST(IncomingFrames, TheUpgradeRequestEndsAtItsBlankLine) {
  IncomingFrames incoming(kLimit);
  const std::string request = "GET / HTTP/1.1\r\nHost: x\r\n\r";
  EXPECT_EQ(incoming.takeRequest(request), request.size());
  // The last newline of the blank line is still to come; how far the match has got is kept between
  // calls.
  EXPECT_FALSE(incoming.requestTaken());
  const std::string rest = "\n\x81\x85";  // the request's last byte, then a frame
  EXPECT_EQ(incoming.takeRequest(rest), 1u);
  EXPECT_TRUE(incoming.requestTaken());
}

TEST(IncomingFrames, ARequestThatOnlyLooksEndedIsReadOn) {
  IncomingFrames incoming(kLimit);
  // The extra \r after the first line's end breaks the blank line, so the request goes on to the
  // real one before "tail", which is not counted.
  const std::string request = "GET / HTTP/1.1\r\n\r\r\nHost: x\r\n\r\n";
  EXPECT_EQ(incoming.takeRequest(request + "tail"), request.size());
}

}  // namespace
}  // namespace quarn::test
