/*
 * Pins the exact bytes and text exchanged with peers: how Json is written and read, what masking
 * leaves in dumps and URLs, and how SpkconPacket frames a payload. A frame is ff 02, a two-byte
 * length with the high byte first, the payload, then ff 03. createPacket() builds it and a
 * stateful parser takes it apart again.
 */
#include <gmock/gmock.h>

#include "zorev/common/mask.h"
#include "zorev/common/packet.h"
#include "zorev/tests/support/outbox.h"
#include "zorev/util/spkcon/spkcon_packet.h"

namespace quarn::test {
namespace {

using namespace std::string_literals;
using testing::ElementsAre;

// Dereferences the result unchecked, so the text must fit in 65535 bytes.
std::string frame(std::string_view text) {
  return std::string(orvik::AsText(*SpkconPacket::createPacket(text)));
}

TEST(Json, WritesTheCompactTextThatPeersExpect) {
  EXPECT_EQ(json(R"({"z":[1,0.2,null],"a":{"t":"x\n","b":true},"ts":1700000000123})").dump(),
            R"({"a": {"b": true, "t": "x\n"}, "ts": 1700000000123, "z": [1, 0.20000000000000001, null]})");
  // A byte that is not valid UTF-8 is written as U+FFFD.
  EXPECT_EQ(Json("a\xff").dump(), "\"a\xef\xbf\xbd\"");
}

TEST(Json, ReadsLenientlyAndSaturates) {
  const Json value = json(R"({"big":1e30,"small":-1e30,"text":"5"})");
  EXPECT_EQ(value["big"].asInt(), INT32_MAX);
  EXPECT_EQ(value["small"].asInt(), INT32_MIN);
  // Text is not converted to a number, so "5" reads as 0.
  EXPECT_EQ(value["text"].asInt(), 0);
  EXPECT_EQ(value["big"]["none"].asString(), "");
  // This id is above INT32_MAX, so reading it through asInt() would saturate and lose it.
  EXPECT_EQ(socketIdOf(json(socketBody(0xfffffffe).dump())), 0xfffffffe);
}

TEST(Json, LimitsNesting) {
  const auto nested = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(Json::parse(nested(200)));
  EXPECT_FALSE(Json::parse(nested(201)));
}

TEST(Mask, HidesSecretsAtAnyDepthAndNothingElse) {
  EXPECT_EQ(maskedDump(json(R"({"a":[{"accessToken":"abc","url":"u"}],"httpHeaderFields":["X: yy"]})")),
            R"({"a": [{"accessToken": "3", "url": "u"}], "httpHeaderFields": ["5"]})");
  // A secret becomes its length. The name must match whole: manifestHash stays.
  EXPECT_EQ(maskJsonText(R"({"manifest":"e30=","manifestHash":"h"})"),
            R"({"manifest": "4", "manifestHash": "h"})");
  // Text that does not parse is replaced whole, here by its 20 characters.
  EXPECT_EQ(maskJsonText(R"({"access_token":"cut)"), "20");
}

TEST(Mask, HidesTheLoginAndTheSignatureOfAUrl) {
  // The last @ before the path ends the login, so "me:p@ss" counts 7.
  EXPECT_EQ(maskUrl("https://me:p@ss@host/a@b.flac?sig=x@y/z"), "https://7@host/a@b.flac?9");
  EXPECT_EQ(maskUrl("https://host/a@b.flac"), "https://host/a@b.flac");
}

TEST(Frame, IsParsedAcrossAnySplit) {
  EXPECT_EQ(frame("{}"), "\xff\x02\x00\x02{}\xff\x03"s);
  // The payload holds the end marker and a NUL, so the length has to decide where the frame ends.
  // Its 303 bytes (01 2f) use both length bytes.
  const std::string tricky = "\xff\x03\0"s + std::string(300, 'x');
  const std::string stream = frame(tricky) + frame("") + frame("{}");
  for (size_t cut = 0; cut <= stream.size(); ++cut) {
    SpkconPacket parser;
    // Cuts at 0 and at the full size also feed the parser an empty read.
    auto texts = parser.parsePacket(orvik::AsBytes(stream).first(cut));
    for (const auto& text : parser.parsePacket(orvik::AsBytes(stream).subspan(cut))) texts.push_back(text);
    EXPECT_THAT(texts, ElementsAre(tricky, "", "{}")) << cut;
  }
}

TEST(Frame, AWrongMarkerDropsTheRestOfThatRead) {
  SpkconPacket parser;
  EXPECT_THAT(parser.parsePacket(orvik::AsBytes(frame("a") + "?" + frame("b"))), ElementsAre("a"));
  EXPECT_THAT(parser.parsePacket(orvik::AsBytes(frame("c"))), ElementsAre("c"));
}

TEST(Frame, NeverWrapsItsLength) {
  EXPECT_TRUE(SpkconPacket::createPacket(std::string(65535, 'x')));
  // 65536 would wrap to 0 in two bytes.
  EXPECT_FALSE(SpkconPacket::createPacket(std::string(65536, 'x')));
}

}  // namespace
}  // namespace quarn::test
