/*
 * Runs the three decoders over generated files and checks the sample count, the track length, the
 * seek offsets and the error state. Many files hold a counter as audio, so a lost, repeated or
 * shifted frame shows up as a wrong value. DecoderRun feeds a file in and collects the output,
 * while tests that depend on exact offsets call the decoder directly. The seek tables and the
 * metadata page are also tested on their own, without audio.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "spotify/playback/audio/decoders/flac_seek_table.h"
#include "spotify/playback/audio/decoders/metadata_page.h"
#include "spotify/playback/tests/test_audio.h"

namespace orvik::spotify {
namespace {

constexpr uint32_t kSecond = 44100;

Bytes Joined(Bytes first, const Bytes& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// Reads the samples in pairs, so their number must be even.
bool ChannelsAreEqual(const Samples& samples) {
  for (size_t i = 0; i < samples.size(); i += 2) {
    if (samples[i] != samples[i + 1]) return false;
  }
  return true;
}

// A broken stream must end with an error and must not also count as finished. The gap of 12000
// bytes is too long here, while EveryFrameComesOutInStereo expects one of 5000 to be skipped.
TEST(Decoders, StreamsThatCannotBePlayedEndInAnError) {
  Bytes cut_vorbis = MakeVorbis(kSecond);
  cut_vorbis.resize(cut_vorbis.size() - 10);
  const struct {
    const char* name;
    const AudioDecoderOps& ops;
    Bytes file;
  } cases[] = {
      {"FLAC at 48 kHz", flac_audio_decoder, MakeFlac({.frames = 5000, .rate = 48000})},
      {"FLAC with three channels", flac_audio_decoder, MakeFlac({.frames = 5000, .channels = 3})},
      {"FLAC without a frame", flac_audio_decoder, Bytes(50000, 0x55)},
      {"Vorbis at 48 kHz", vorbis_audio_decoder, MakeVorbis(5000, 2, 48000)},
      {"Vorbis without its last page", vorbis_audio_decoder, cut_vorbis},
      {"Vorbis shorter than the metadata page", vorbis_audio_decoder, Bytes(100)},
      {"MP3 at 48 kHz", mp3_audio_decoder, MakeMp3(30, false, true)},
      {"MP3 without a frame", mp3_audio_decoder, Bytes(50000, 0x55)},
      {"MP3 with a long gap", mp3_audio_decoder, Joined(Joined(MakeMp3(30), Bytes(12000)), MakeMp3(30))},
  };
  for (const auto& [name, ops, file] : cases) {
    DecoderRun run(ops, file);
    run.ToEnd();
    EXPECT_NE(run.decoder().get_error(), 0) << name;
    EXPECT_FALSE(run.decoder().finished()) << name;
  }
}

TEST(Flac, EverySampleComesOutAtSixteenBits) {
  for (const uint32_t bits : {16u, 24u}) {
    DecoderRun run(flac_audio_decoder, MakeFlac({.frames = 2 * kSecond + 7, .bits = bits}));
    // Both depths are compared with the same counter, so 24-bit input has to come out scaled to 16
    // bits. The 7 extra frames add less than a millisecond to the length.
    EXPECT_TRUE(run.ToEnd() == Counter(2 * kSecond + 7)) << bits;
    EXPECT_EQ(run.decoder().track_length_ms(), 2000u);
  }
}

TEST(Flac, MonoIsDoubled) {
  const Samples samples = DecoderRun(flac_audio_decoder, MakeFlac({.frames = 5000, .channels = 1})).ToEnd();
  ASSERT_EQ(samples.size(), 10000u);
  EXPECT_EQ(samples.back(), 4999);
  EXPECT_TRUE(ChannelsAreEqual(samples));
}

TEST(Flac, AfterASeekTheAudioRunsUnbrokenFromNearTheTarget) {
  DecoderRun run(flac_audio_decoder, MakeFlac({.frames = 20 * kSecond, .seek_table = true}));
  run.Seek(13000);
  const Samples samples = run.ToEnd();
  // A seek may land up to a second from frame 573300, so the counter in the first frame tells
  // where it did. The rest must then match to the end; the index is doubled because each frame
  // holds two samples.
  const uint32_t first = CounterFrame(samples, 0);
  EXPECT_NEAR(first, 13 * kSecond, kSecond);
  const Samples whole = Counter(20 * kSecond);
  EXPECT_TRUE(samples == Samples(whole.begin() + 2 * first, whole.end()));
}

TEST(Flac, AFlushBeforeTheFirstByteDoesNotCostTheSeekTable) {
  DecoderRun run(flac_audio_decoder, MakeFlac({.frames = 20 * kSecond, .seek_table = true}));
  run.decoder().flush();
  // An offset above 0 shows that the table was used, since without one a seek goes back to 0.
  EXPECT_GT(run.Seek(13000), 0u);
}

TEST(Flac, WithoutASeekTableASeekRestartsTheFile) {
  DecoderRun run(flac_audio_decoder, MakeFlac({.frames = 10 * kSecond}));
  EXPECT_EQ(run.Seek(5000), 0u);
  EXPECT_TRUE(run.ToEnd() == Counter(10 * kSecond));
}

// Sample 150 lies halfway between 1000 and 1500, giving 1250. Sample 300 lies past the last real
// point, so the slope of 10 bytes per sample is carried on to 3000. Two points at the same sample
// have no slope and must not cause a division by zero, and a sample before the first point gets
// that point's offset. A single real point is not enough for an answer.
TEST(Flac, SeekPointsAreInterpolatedWhateverTheyHold) {
  const FlacSeekPoint placeholder{FlacSeekPoint::kPlaceholder, 0};
  const struct {
    std::vector<FlacSeekPoint> points;
    uint64_t sample;
    std::optional<uint32_t> offset;
  } cases[] = {
      {{{0, 0}, {100, 1000}, {200, 1500}}, 150, 1250},
      {{{0, 0}, {100, 1000}, placeholder}, 300, 3000},
      {{{50, 10}, {50, 20}}, 70, 10},
      {{{50, 10}, {100, 20}}, 0, 10},
      {{{0, 0}, placeholder}, 5, std::nullopt},
  };
  for (const auto& [points, sample, offset] : cases) EXPECT_EQ(InterpolateSeekOffset(points, sample), offset);
}

TEST(Vorbis, GivesItsFullLengthInStereo) {
  for (const int channels : {1, 2}) {
    DecoderRun run(vorbis_audio_decoder, MakeVorbis(kSecond + 22, channels));
    const Samples samples = run.ToEnd();
    ASSERT_EQ(samples.size(), 2 * (kSecond + 22));
    // The codec is lossy, so the peak is only compared roughly.
    EXPECT_NEAR(*std::max_element(samples.begin(), samples.end()), 16384, 2000);
    EXPECT_TRUE(channels == 2 || ChannelsAreEqual(samples));
    EXPECT_EQ(run.decoder().track_length_ms(), 1000u);
  }
}

TEST(Vorbis, WaitsForTheWholeMetadataPage) {
  const Bytes file = MakeVorbis(kSecond);
  const auto decoder = vorbis_audio_decoder.init(1, file.size());
  EXPECT_EQ(decoder->data(ByteView(file).first(20), 0), 0u);
  // The page is 167 bytes long. Until all of it is there the decoder takes nothing, and the caller
  // must offer the same bytes again from offset 0.
  EXPECT_EQ(decoder->data(ByteView(file).first(166), 0), 0u);
  EXPECT_EQ(decoder->data(ByteView(file).first(167), 0), 167u);
  EXPECT_EQ(decoder->get_error(), 0);
}

TEST(Vorbis, WithoutASeekTablePagesAreSkippedUpToTheTarget) {
  DecoderRun run(vorbis_audio_decoder, MakeVorbis(3 * kSecond));
  EXPECT_EQ(run.Seek(2000), 0u);
  // About one of the three seconds is left after the target, give or take 8820 frames.
  EXPECT_NEAR(run.ToEnd().size() / 2, kSecond, kSecond / 5);
}

TEST(Vorbis, AJumpIntoTheHeadersPlaysTheWholeTrack) {
  const Bytes file = MakeVorbis(kSecond);
  const auto decoder = vorbis_audio_decoder.init(1, file.size());
  decoder->data(file, 0);
  ASSERT_EQ(decoder->seek(0).result, SeekResult::SEEK_FINAL);
  decoder->flush();
  // Offset 200 lies just behind the metadata page. The headers were read before the flush, so the
  // decoder must keep them and still give every frame.
  decoder->data(ByteView(file).subspan(200), 200);
  size_t count = 0;
  decoder->decode_and_output_to_audio_driver([&](std::span<const int16_t> samples, const SampleFormat&) {
    count += samples.size();
    return samples.size();
  });
  EXPECT_EQ(decoder->get_error(), 0);
  EXPECT_EQ(count, 2 * kSecond);
}

TEST(MetadataPage, BlocksAreReadUpToTheFirstThatDoesNotFit) {
  const Bytes short_gain{0x81, 5, 0, 1, 0, 0, 0x80, 0x3f};
  const Bytes silence{5, 0, 2, 7, 0, 0, 0};
  // A gain block that is too short leaves the gain at 0 but is stepped over, so the silence block
  // behind it still counts. A block of length 0, or one longer than the data, ends the reading and
  // leaves the remaining values at their defaults.
  EXPECT_EQ(read_metadata_page(Joined(short_gain, silence))->track_gain, 0);
  EXPECT_EQ(read_metadata_page(Joined(short_gain, silence))->silent_samples, 7);
  EXPECT_EQ(read_metadata_page(Joined({0x81, 0, 0}, silence))->silent_samples, 0);
  EXPECT_EQ(read_metadata_page(Bytes{0x81, 110, 0, 0, 1, 2, 3})->total_samples, 0u);
  EXPECT_FALSE(read_metadata_page(Bytes{0x80}));
}

TEST(MetadataPage, SeekOffsetsFollowTheTable) {
  MetadataPage page{.total_samples = 1000000, .total_bytes = 65536 * 16};
  page.seek_table.fill(127);  // Steps of 655.
  page.seek_table[0] = 0;
  EXPECT_EQ(get_seek_byte_offset(page, 0, ~0u), 0u);
  // The file is 16 times 65536 bytes, so each step is 655 * 16 bytes, and 50.5 percent of the
  // samples make 50.5 steps.
  EXPECT_EQ(get_seek_byte_offset(page, 505000, ~0u), 655u * 16 * 101 / 2);
  // A sample past the end is held just below 1048000, and the mask then rounds down to 1047996.
  EXPECT_EQ(get_seek_byte_offset(page, 5000000, ~3u), 655u * 16 * 100 - 4);
  page.seek_table.fill(135);  // Steps of 667 add up to more than the file.
  page.seek_table[0] = 0;
  EXPECT_EQ(get_seek_byte_offset(page, 999999, ~0u), page.total_bytes);
  EXPECT_FALSE(get_seek_byte_offset({}, 5, ~0u));
}

TEST(Mp3, EveryFrameComesOutInStereo) {
  for (const bool mono : {false, true}) {
    DecoderRun run(mp3_audio_decoder, Joined(Joined(MakeMp3(30, mono), Bytes(5000)), MakeMp3(30, mono)));
    // The decoder has to find its way back after the gap: 60 frames of 1152 samples for each of
    // two channels, also when the file is mono.
    EXPECT_EQ(run.ToEnd().size(), 60u * 1152 * 2) << mono;
    EXPECT_TRUE(run.decoder().finished());
  }
}

TEST(Mp3, LengthAndSeekOffsetsAllowForTheTag) {
  // The tag's size has seven bits to a byte, so 0x20 followed by 0 means 32 * 128 = 4096 bytes,
  // and the header adds 10.
  Bytes tag{'I', 'D', '3', 3, 0, 0, 0, 0, 0x20, 0};
  tag.resize(4106);
  DecoderRun run(mp3_audio_decoder, Joined(tag, MakeMp3(500)));
  // 14400000 ms times 320 kbit/s does not fit in 32 bits, so this fails if the product is not
  // computed in 64.
  EXPECT_EQ(run.Seek(4 * 3600 * 1000), 576000000u + 4106);
  EXPECT_EQ(run.Seek(10000), 400000u + 4106);
  EXPECT_EQ(run.decoder().track_length_ms(), 500u * 1044 * 8 / 320);
  // Byte 400000 falls inside frame 383, counted from 0 at 1044 bytes each, so the first whole
  // frame is 384 and 116 remain.
  EXPECT_EQ(run.ToEnd().size(), (500u - 384) * 1152 * 2);
}

}  // namespace
}  // namespace orvik::spotify
