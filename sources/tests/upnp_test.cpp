#include <gtest/gtest.h>

#include <string>
#include <vector>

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

  // GStreamer reports a call that breaks its rules as a failed check and goes on.
  void SetUp() override {
    const GLogFunc count = [](const char*, GLogLevelFlags, const char* message, gpointer failed) {
      static_cast<std::vector<std::string>*>(failed)->push_back(message);
    };
    handler_ = g_log_set_handler("GStreamer-Base", G_LOG_LEVEL_CRITICAL, count, &failed_checks_);
  }
  void TearDown() override {
    g_log_remove_handler("GStreamer-Base", handler_);
    EXPECT_EQ(failed_checks_, std::vector<std::string>{});
  }

  // A quarter of a second of bytes of that value.
  bool Push(uint8_t value = 1, bool discontinuous = false, PcmFormat format = {44100, 16, 2}) {
    const Bytes pcm(44100, value);
    auto chunk = Adopt(gst_buffer_new_memdup(pcm.data(), pcm.size()));
    if (discontinuous) GST_BUFFER_FLAG_SET(chunk.get(), GST_BUFFER_FLAG_DISCONT);
    return buffer_.Push(format, std::move(chunk));
  }

  // A new stream's, when `discontinuous`.
  std::vector<bool> PushFour(uint8_t value = 1, bool discontinuous = false,
                             PcmFormat format = {44100, 16, 2}) {
    std::vector<bool> due;
    for (int i = 0; i < 4; ++i) due.push_back(Push(value, discontinuous && i == 0, format));
    return due;
  }

  // A quarter of a second of ones that has ended before a new item, whose Play is due once it has been heard.
  void EndAQuarterBeforeANewItem() {
    buffer_.SetPipelinePlaying(true);
    Push(1);
    EXPECT_TRUE(buffer_.EndStream(100ms));
    buffer_.NextStreamIsNewItem();
    buffer_.SetPipelinePlaying(true);
  }

  Bytes Take(size_t size, PcmBuffer::Taken expected = PcmBuffer::Taken::kSound) {
    Bytes taken(size, 7);
    EXPECT_EQ(buffer_.Take(taken), expected);
    return taken;
  }

  PcmBuffer buffer_;
  guint handler_ = 0;
  std::vector<std::string> failed_checks_;
};

TEST_F(PcmBufferTest, HoldsFiveSecondsAtMostAndEmptiesAtADiscontinuity) {
  for (int i = 0; i < 100; ++i) Push();
  EXPECT_EQ(buffer_.level(), 5000ms);
  Push(1, true);
  EXPECT_EQ(buffer_.level(), 250ms);

  // Tracks that end while the player takes nothing are held apart, but within the same bound.
  for (int track = 0; track < 3; ++track) {
    for (int i = 0; i < 40; ++i) Push(2, i == 0);
    EXPECT_FALSE(buffer_.EndStream(100ms));
    buffer_.NextStreamIsNewItem();
  }
  EXPECT_EQ(buffer_.level(), 5000ms);
}

TEST_F(PcmBufferTest, KeepsWhatItHoldsAtAnUnderrunAndAsksForPlayAgainOnlyWhileThePipelinePlays) {
  buffer_.SetPipelinePlaying(true);
  EXPECT_EQ(PushFour(), (std::vector<bool>{false, false, true, false}));
  Take(176'000);
  EXPECT_EQ(Take(1'000, PcmBuffer::Taken::kUnderrun), Bytes(1'000, 0));
  EXPECT_FALSE(buffer_.PlayAgainWhenFilled());
  EXPECT_EQ(PushFour(), (std::vector<bool>{false, true, false, false})) << "the 400 bytes left count";
  EXPECT_EQ(buffer_.level(), 1002ms);

  buffer_.SetPipelinePlaying(false);
  Take(200'000, PcmBuffer::Taken::kUnderrun);
  EXPECT_FALSE(buffer_.PlayAgainWhenFilled());
  EXPECT_EQ(PushFour(), std::vector<bool>(4, false));

  // No more comes after the end: a Play still pending after an underrun is due then.
  buffer_.Clear();
  buffer_.SetPipelinePlaying(true);
  Push();
  Take(50'000, PcmBuffer::Taken::kUnderrun);
  EXPECT_FALSE(buffer_.PlayAgainWhenFilled());
  EXPECT_TRUE(buffer_.EndStream(100ms));
  EXPECT_EQ(Take(44'100), Bytes(44'100, 1));

  // The end may come on the main loop between the underrun and the socket thread's asking for Play again:
  // nothing more will fill the stream, so the Play is due at once.
  buffer_.Clear();
  buffer_.SetPipelinePlaying(true);
  EXPECT_EQ(PushFour(), (std::vector<bool>{false, false, true, false}));
  Take(176'000);
  Take(1'000, PcmBuffer::Taken::kUnderrun);
  EXPECT_FALSE(buffer_.EndStream(100ms));
  EXPECT_TRUE(buffer_.PlayAgainWhenFilled());
  EXPECT_EQ(Take(400), Bytes(400, 1));
}

TEST_F(PcmBufferTest, HandsOutTheWholeEndOfAStreamAndSaysWhenItHasBeenPlayedOut) {
  buffer_.SetPipelinePlaying(true);
  Push();
  // Too short to reach the start level, the stream plays as it is.
  EXPECT_TRUE(buffer_.EndStream(100ms));  // 17,640 bytes at 44.1 kHz
  buffer_.SetPipelinePlaying(true);
  EXPECT_FALSE(buffer_.EndStream(100ms)) << "the end posted again after a pause is due no Play";
  Take(40'000);
  const Bytes last = Take(8'000);
  EXPECT_EQ(Bytes(last.begin(), last.begin() + 4'100), Bytes(4'100, 1));
  EXPECT_EQ(Bytes(last.begin() + 4'100, last.end()), Bytes(3'900, 0));
  Take(13'739);
  Take(1, PcmBuffer::Taken::kPlayedOut);
  EXPECT_EQ(Take(13'739), Bytes(13'739, 0));

  // Once it is forgotten, the next stream can run dry again.
  EXPECT_FALSE(buffer_.DropPlayedOut());
  EXPECT_FALSE(buffer_.Ending());
  Take(13'739, PcmBuffer::Taken::kUnderrun);
}

TEST_F(PcmBufferTest, HandsOverTheLastPcmOnceTheSinkHasHadItsEndAndCountsTheSilenceAfterIt) {
  buffer_.SetPipelinePlaying(true);
  PushFour();
  Take(176'000);
  buffer_.DrainStream();
  // 400 bytes left, where a request of 1,000 would be an underrun.
  const Bytes last = Take(1'000);
  EXPECT_EQ(Bytes(last.begin(), last.begin() + 400), Bytes(400, 1));
  EXPECT_EQ(Bytes(last.begin() + 400, last.end()), Bytes(600, 0));
  Take(16'000);
  // The main loop hears of the end: 17,640 bytes of silence are owed, of which 16,600 have been taken.
  EXPECT_FALSE(buffer_.EndStream(100ms));
  Take(1'039);
  Take(1, PcmBuffer::Taken::kPlayedOut);

  // PCM after the drain is a seek's: the stream goes on.
  buffer_.Clear();
  Push();
  buffer_.DrainStream();
  Push(2, true);
  Take(44'100);
  Take(1, PcmBuffer::Taken::kUnderrun);
}

TEST_F(PcmBufferTest, TellsOfASeekOnceButNotOfADiscontinuityWithoutAFlushNorOfOneThatBeginsAStream) {
  PushFour(1, true);
  EXPECT_FALSE(buffer_.TakeSought());
  Push(2, true);
  EXPECT_FALSE(buffer_.TakeSought()) << "a gap that the decoder found";
  buffer_.NoteFlush();
  Push(2, true);
  EXPECT_TRUE(buffer_.TakeSought());
  EXPECT_FALSE(buffer_.TakeSought());
  buffer_.LeaveStream();
  buffer_.NoteFlush();
  Push(3, true);
  EXPECT_FALSE(buffer_.TakeSought()) << "a new stream";
}

TEST_F(PcmBufferTest, FollowsTheEndOfAStreamWithTheNextOneOfTheSameItemAtOnce) {
  buffer_.SetPipelinePlaying(true);
  EXPECT_EQ(PushFour(1, true), (std::vector<bool>{false, false, true, false}));
  EXPECT_FALSE(buffer_.EndStream(100ms));
  buffer_.SetPipelinePlaying(true);
  Push(2, true);  // the next stream begins with a discontinuity, which keeps the end of the last one
  EXPECT_EQ(buffer_.level(), 1250ms);

  const Bytes joint = Take(176'400 + 1'000);
  EXPECT_EQ(Bytes(joint.begin(), joint.begin() + 176'400), Bytes(176'400, 1));
  EXPECT_EQ(Bytes(joint.begin() + 176'400, joint.end()), Bytes(1'000, 2));
  EXPECT_FALSE(buffer_.Ending());
  EXPECT_EQ(buffer_.level(), 244ms);
}

TEST_F(PcmBufferTest, StartsANewItemOnlyOnceTheEndBeforeItHasBeenPlayedOut) {
  const struct {
    const char* what;
    bool new_item;
    PcmFormat format;
  } cases[] = {
      {"a track that the control point chose", true, {44100, 16, 2}},
      {"a track in another format", false, {48000, 16, 2}},
  };
  for (const auto& next : cases) {
    SCOPED_TRACE(next.what);
    buffer_.Clear();
    buffer_.SetPipelinePlaying(true);
    Push(1);
    EXPECT_TRUE(buffer_.EndStream(100ms));
    if (next.new_item) buffer_.NextStreamIsNewItem();
    buffer_.SetPipelinePlaying(true);
    EXPECT_EQ(PushFour(2, true, next.format), std::vector<bool>(4, false))
        << "no Play while the last item plays out";

    EXPECT_EQ(Take(44'100), Bytes(44'100, 1));
    EXPECT_EQ(Take(17'640, PcmBuffer::Taken::kPlayedOut), Bytes(17'640, 0));
    EXPECT_TRUE(buffer_.Ending());
    EXPECT_TRUE(buffer_.DropPlayedOut()) << "Play is due for the next item";
    EXPECT_EQ(buffer_.format(), next.format);
    EXPECT_EQ(Take(1'000), Bytes(1'000, 2));
  }
}

TEST_F(PcmBufferTest, StartsANextItemThatEndedBeforeTheLastOneWasPlayedOut) {
  EndAQuarterBeforeANewItem();
  Push(2, true);
  EXPECT_FALSE(buffer_.EndStream(100ms));
  Take(44'100 + 17'640, PcmBuffer::Taken::kPlayedOut);
  EXPECT_TRUE(buffer_.DropPlayedOut());
  EXPECT_EQ(Take(44'100), Bytes(44'100, 2));
  Take(17'640, PcmBuffer::Taken::kPlayedOut);
}

TEST_F(PcmBufferTest, EmptiesOnlyTheStreamsThatBeganBeforeTheMarkGiven) {
  buffer_.SetPipelinePlaying(true);
  PushFour(1, true);
  const uint64_t stopped = buffer_.StreamsBegun();
  buffer_.SetPipelinePlaying(true);
  EXPECT_EQ(PushFour(2, true), (std::vector<bool>{false, false, true, false}));
  EXPECT_FALSE(buffer_.ClearStreamsBegunBy(stopped)) << "the Play of the next track was due already";
  EXPECT_EQ(buffer_.level(), 1000ms);
  EXPECT_EQ(Take(1'000), Bytes(1'000, 2));
  EXPECT_FALSE(buffer_.ClearStreamsBegunBy(buffer_.StreamsBegun()));
  EXPECT_EQ(buffer_.level(), 0ms);

  // A new item held back behind the end of the last one starts once that end is emptied.
  buffer_.SetPipelinePlaying(true);
  Push(1, true);
  EXPECT_TRUE(buffer_.EndStream(100ms));
  buffer_.NextStreamIsNewItem();
  const uint64_t ended = buffer_.StreamsBegun();
  buffer_.SetPipelinePlaying(true);
  EXPECT_EQ(PushFour(2, true), std::vector<bool>(4, false));
  EXPECT_TRUE(buffer_.ClearStreamsBegunBy(ended));
  EXPECT_FALSE(buffer_.Ending());
  EXPECT_EQ(Take(1'000), Bytes(1'000, 2));

  // A stream that begins in an emptied buffer began after a mark taken before, discontinuity or not.
  const uint64_t before_clear = buffer_.StreamsBegun();
  buffer_.Clear();
  Push(3);
  static_cast<void>(buffer_.ClearStreamsBegunBy(before_clear));
  EXPECT_EQ(Take(1'000), Bytes(1'000, 3));
  buffer_.Clear();
  Push(1);
  static_cast<void>(buffer_.EndStream(100ms));
  const uint64_t before_drop = buffer_.StreamsBegun();
  Take(44'100 + 17'640, PcmBuffer::Taken::kPlayedOut);
  static_cast<void>(buffer_.DropPlayedOut());
  Push(4);
  static_cast<void>(buffer_.ClearStreamsBegunBy(before_drop));
  EXPECT_EQ(Take(1'000), Bytes(1'000, 4));
}

TEST_F(PcmBufferTest, GivesTheItemOfALeftStreamItsRestThenSilenceAndTheNextStreamAnItemOfItsOwn) {
  buffer_.SetPipelinePlaying(true);
  const uint64_t before = buffer_.StreamsBegun();
  PushFour(1, true);
  Take(100'000);
  buffer_.LeaveStream();
  buffer_.SetPipelinePlaying(true);
  EXPECT_EQ(PushFour(2, true), std::vector<bool>(4, false)) << "no Play while the last item holds the output";
  EXPECT_FALSE(buffer_.Ending());

  const Bytes rest = Take(80'000);
  EXPECT_EQ(Bytes(rest.begin(), rest.begin() + 76'400), Bytes(76'400, 1));
  EXPECT_EQ(Bytes(rest.begin() + 76'400, rest.end()), Bytes(3'600, 0));
  EXPECT_EQ(Take(10'000), Bytes(10'000, 0)) << "silence, and no underrun";

  EXPECT_FALSE(buffer_.DropPlayedOut()) << "an End that was still queued starts no item before the Stop";
  EXPECT_EQ(Take(1'000), Bytes(1'000, 0));
  EXPECT_FALSE(buffer_.ClearStreamsBegunBy(before))
      << "a Stop queued earlier starts no item of the left stream";
  EXPECT_EQ(Take(1'000), Bytes(1'000, 0));
  // The Stop for the pipeline's leaving is queued after the next stream began.
  EXPECT_LT(buffer_.StreamsLeft(), buffer_.StreamsBegun());
  EXPECT_TRUE(buffer_.ClearStreamsBegunBy(buffer_.StreamsLeft())) << "the Play of the next item is due";
  EXPECT_EQ(buffer_.level(), 1000ms);
  EXPECT_EQ(Take(1'000), Bytes(1'000, 2));
}

TEST_F(PcmBufferTest, DropsALeftStreamThatNoItemTookAndLeavesAnEndedOneAsItIs) {
  // Behind the end of another item, the left stream has no item yet.
  EndAQuarterBeforeANewItem();
  Push(2, true);
  buffer_.LeaveStream();
  EXPECT_EQ(PushFour(3, true), std::vector<bool>(4, false));
  EXPECT_TRUE(buffer_.Ending());
  EXPECT_EQ(Take(44'100), Bytes(44'100, 1));
  EXPECT_EQ(Take(17'640, PcmBuffer::Taken::kPlayedOut), Bytes(17'640, 0));
  EXPECT_TRUE(buffer_.DropPlayedOut());
  EXPECT_EQ(Take(1'000), Bytes(1'000, 3));

  // The pipeline stops after the end of its stream, before it plays the next track of the same item.
  buffer_.Clear();
  buffer_.SetPipelinePlaying(true);
  PushFour(1, true);
  EXPECT_FALSE(buffer_.EndStream(100ms));
  buffer_.LeaveStream();
  Push(2, true);
  const Bytes joint = Take(176'400 + 1'000);
  EXPECT_EQ(Bytes(joint.begin(), joint.begin() + 176'400), Bytes(176'400, 1));
  EXPECT_EQ(Bytes(joint.begin() + 176'400, joint.end()), Bytes(1'000, 2));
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
