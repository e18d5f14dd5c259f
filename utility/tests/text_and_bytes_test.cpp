#include <gmock/gmock.h>

#include "utility/base64.h"
#include "utility/bytes.h"
#include "utility/sample.h"
#include "utility/secret.h"
#include "utility/text.h"
#include "utility/utf8.h"

namespace orvik {
namespace {

using testing::ElementsAre;

TEST(ByteReader, AReadPastTheEndFailsForGood) {
  const Bytes bytes = {0xFF, 0xFE, 1, 2, 3, 4};
  ByteReader reader(bytes);
  EXPECT_EQ(reader.Big<int16_t>(), -2);
  EXPECT_EQ((reader.Little<uint32_t, 3>()), 0x030201u);
  EXPECT_TRUE(reader.ok());
  EXPECT_TRUE(reader.Take(0x1'0000'0001).empty());
  EXPECT_EQ(reader.U8(), 0);
  EXPECT_FALSE(reader.ok());
}

TEST(ByteWriter, AFixedBufferTakesNothingAfterAFieldThatDidNotFit) {
  Bytes buffer(3);
  ByteWriter writer(buffer);
  writer.Big<uint16_t>(0x0102);
  writer.Big<uint16_t>(0x0304);
  writer.U8(5);
  EXPECT_FALSE(writer.ok());
  EXPECT_THAT(buffer, ElementsAre(1, 2, 0));

  auto appender = ByteWriter::Appending(buffer);
  appender.Little<int16_t>(-2);
  appender.Put("a");
  EXPECT_THAT(buffer, ElementsAre(1, 2, 0, 0xFE, 0xFF, 'a'));
}

TEST(Base64, FollowsRfc4648) {
  const std::pair<std::string, std::string> vectors[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}, {"\xFB\xFF", "+/8="}};
  for (const auto& [plain, encoded] : vectors) {
    EXPECT_EQ(Base64Encode(AsBytes(plain)), encoded);
    EXPECT_EQ(AsText(Base64Decode(encoded).value()), plain);
  }
  for (const char* bad : {"Z", "Zg==Zg==", "Zm 9v", "Zg==="}) EXPECT_FALSE(Base64Decode(bad)) << bad;
}

TEST(MaskUrl, HidesTheLoginAndTheQueryAndNothingElse) {
  const std::pair<std::string, std::string> cases[] = {
      {"https://ann:s3cret@cdn.example/a.flac?sig=x&exp=1",
       "https://**********@cdn.example/a.flac?***********"},
      {"http://me:p@ss@host/a@b.flac?t=x@y/z", "http://*******@host/a@b.flac?*******"},
      {"http://token@host", "http://*****@host"},
      {"http://host/a@b.flac", "http://host/a@b.flac"},
      {"file:///music/a@b.flac", "file:///music/a@b.flac"},
      {"unix:///run/raat.sock", "unix:///run/raat.sock"},
      {"ftp://host/x?", "ftp://host/x?"},
  };
  for (const auto& [url, masked] : cases) EXPECT_EQ(MaskUrl(url), masked) << url;
}

TEST(Utf8, NeverCutsInsideACharacter) {
  const std::string text = "a\u00E9\U0001F3B5";
  const size_t kept[] = {0, 1, 1, 3, 3, 3, 3, 7, 7};
  for (size_t limit = 0; limit < std::size(kept); ++limit)
    EXPECT_EQ(Utf8Prefix(text, limit).size(), kept[limit]);

  char field[3] = {'x', 'x', 'x'};
  CopyUtf8(text, field);
  EXPECT_STREQ(field, "a");
}

TEST(Utf8, RepairsWhatTheBusWouldRefuse) {
  EXPECT_EQ(RepairUtf8("a\u00E9\U0001F3B5"), "a\u00E9\U0001F3B5");
  EXPECT_EQ(RepairUtf8("caf\xE9!"), "caf\uFFFD!");
  EXPECT_EQ(RepairUtf8("\xC0\x80"), "\uFFFD\uFFFD") << "overlong";
  EXPECT_EQ(RepairUtf8("\xED\xA0\x80"), "\uFFFD\uFFFD\uFFFD") << "surrogate";
  EXPECT_EQ(RepairUtf8("\xF4\x90\x80\x80"), "\uFFFD\uFFFD\uFFFD\uFFFD") << "beyond Unicode";
  EXPECT_EQ(RepairUtf8(std::string_view("\0\xE2\x82", 3)), "\uFFFD\uFFFD\uFFFD");
}

TEST(ParseInteger, TakesOnlyAWholeNumberInRange) {
  EXPECT_EQ(ParseInteger<uint16_t>("65535"), 65535);
  for (const char* bad : {"", "65536", "-1", " 1", "1x"}) EXPECT_FALSE(ParseInteger<uint16_t>(bad)) << bad;
}

TEST(ParseWord, TakesSignedOrUnsignedAs32Bits) {
  const struct {
    const char* text;
    int base;
    std::optional<uint32_t> word;
  } kCases[] = {
      {"-1", 10, 0xFFFF'FFFF},
      {"4294967295", 10, 0xFFFF'FFFF},
      {"-2147483648", 10, 0x8000'0000},
      {"-2147483649", 10, std::nullopt},
      {"0x1f", 16, 0x1F},
      {"1F", 16, 0x1F},
      {"0x1f", 10, std::nullopt},
      {"010", 0, 8},
      {"0X10", 0, 16},
      {"+7", 0, 7},
      {"", 10, std::nullopt},
      {"12a", 10, std::nullopt},
  };
  for (const auto& c : kCases) EXPECT_EQ(ParseWord(c.text, c.base), c.word) << c.text << " base " << c.base;
}

TEST(Silence, IsMidScaleWhenUnsigned) {
  Bytes buffer(7, 0x55);
  Sample::WriteSilence(false, true, 24, 2, buffer);
  EXPECT_THAT(buffer, ElementsAre(0, 0, 0x80, 0, 0, 0x80, 0x55));
  Sample::WriteSilence(false, false, 16, 2, buffer);
  EXPECT_THAT(buffer, ElementsAre(0x80, 0, 0x80, 0, 0, 0x80, 0x55));
  Sample::WriteSilence(true, true, 32, 100, buffer);
  EXPECT_THAT(buffer, testing::Each(0));
}

}  // namespace
}  // namespace orvik
