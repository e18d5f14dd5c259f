#include <gtest/gtest.h>

#include "sources/upnp/didl_lite.h"
#include "sources/upnp/metadata_cache.h"
#include "sources/upnp/pcm_buffer.h"

namespace orvik::upnp {
namespace {

using namespace std::chrono_literals;

class PcmBufferTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    g_setenv("GST_REGISTRY_DISABLE", "yes", TRUE);
    gst_init(nullptr, nullptr);
  }

  // A quarter of a second.
  bool Push(bool discontinuous = false) {
    const Bytes pcm(44100, 1);
    auto chunk = Adopt(gst_buffer_new_memdup(pcm.data(), pcm.size()));
    if (discontinuous) GST_BUFFER_FLAG_SET(chunk.get(), GST_BUFFER_FLAG_DISCONT);
    return buffer_.Push({44100, 16, 2}, std::move(chunk));
  }

  std::vector<bool> PushFour() { return {Push(), Push(), Push(), Push()}; }

  PcmBuffer buffer_;
};

TEST_F(PcmBufferTest, HoldsFiveSecondsAtMostAndEmptiesAtADiscontinuity) {
  for (int i = 0; i < 100; ++i) Push();
  EXPECT_EQ(buffer_.level(), 5000ms);
  Push(true);
  EXPECT_EQ(buffer_.level(), 250ms);
}

TEST_F(PcmBufferTest, AsksForPlayAgainAfterAnUnderrunOnlyWhileThePipelinePlays) {
  const std::vector<bool> third = {false, false, true, false};
  Bytes too_much(200'000, 7);
  buffer_.SetPipelinePlaying(true);
  EXPECT_EQ(PushFour(), third);
  EXPECT_EQ(buffer_.Take(too_much), PcmBuffer::Taken::kUnderrun);
  EXPECT_EQ(too_much, Bytes(too_much.size(), 0));
  buffer_.PlayAgainWhenFilled();
  EXPECT_EQ(PushFour(), third);

  buffer_.SetPipelinePlaying(false);
  EXPECT_EQ(buffer_.Take(too_much), PcmBuffer::Taken::kUnderrun);
  buffer_.PlayAgainWhenFilled();
  EXPECT_EQ(PushFour(), std::vector<bool>(4, false));
}

TEST_F(PcmBufferTest, HandsOutTheWholeEndOfAStreamAndSaysWhenItHasBeenPlayedOut) {
  buffer_.SetPipelinePlaying(true);
  Push();
  buffer_.EndStream(100ms);  // 17,640 bytes at 44.1 kHz
  Bytes taken(40'000, 7);
  EXPECT_EQ(buffer_.Take(taken), PcmBuffer::Taken::kSound);
  Bytes last(8'000, 7);
  EXPECT_EQ(buffer_.Take(last), PcmBuffer::Taken::kSound);
  EXPECT_EQ(Bytes(last.begin(), last.begin() + 4'100), Bytes(4'100, 1));
  EXPECT_EQ(Bytes(last.begin() + 4'100, last.end()), Bytes(3'900, 0));
  Bytes silence(13'739, 7);
  EXPECT_EQ(buffer_.Take(silence), PcmBuffer::Taken::kSound);
  EXPECT_EQ(buffer_.Take(MutableByteView(silence).first(1)), PcmBuffer::Taken::kPlayedOut);
  EXPECT_EQ(buffer_.Take(silence), PcmBuffer::Taken::kSound);
  EXPECT_EQ(silence, Bytes(silence.size(), 0));

  // The next start is a new stream, which can run dry again.
  buffer_.SetPipelinePlaying(true);
  EXPECT_FALSE(buffer_.Ending());
  EXPECT_EQ(buffer_.Take(silence), PcmBuffer::Taken::kUnderrun);
}

TEST(DidlLite, ExpandsNoDeclaredEntity) {
  const auto properties = ParseDidlLite(R"(<!DOCTYPE d [<!ENTITY file SYSTEM "file:///etc/passwd">
      <!ENTITY big "xxxx">]><d><item><title>a&file;&big;&amp;b</title></item></d>)");
  ASSERT_TRUE(properties);
  EXPECT_EQ(properties->at(0).content, "a&b");
}

TEST(MetadataCache, ReadsTheFirstItemOfDamagedXmlAndTakesOnlyWebArtwork) {
  MetadataCache cache(0);
  cache.StartTrack(
      "<d><item><dc:title>One</dc:title><albumArtURI>file:///etc/passwd</albumArtURI></item>"
      "<item><title>Two</title>");
  EXPECT_STREQ(cache.Record().track_name, "One");
  EXPECT_STREQ(cache.Record().thumbnail_uri, "");

  cache.StartTrack("<d><item><albumArtURI>https://a/b.jpg</albumArtURI></item></d>");
  EXPECT_STREQ(cache.Record().track_name, "DLNA Audio");
  EXPECT_STREQ(cache.Record().thumbnail_uri, "https://a/b.jpg");
}

}  // namespace
}  // namespace orvik::upnp
