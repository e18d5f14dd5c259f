/*
 * Tests the audio path step by step: a stream written by frame index and read back, the drift
 * correction that decides how many frames a pull should skip or add, the corrected read that
 * applies that number, and the gain and DSD packing of samples. The staircase input gives each
 * frame a value that follows from its index, so the output shows which frames were taken.
 */
#include <gmock/gmock.h>

#include <bit>
#include <numeric>

#include "roon/raat/audio/corrected_read.h"
#include "roon/raat/audio/drift_correction.h"
#include "roon/raat/audio/sample.h"
#include "roon/raat/audio/sample_processing.h"

namespace orvik::roon {
namespace {

using testing::ElementsAre;

constexpr RAAT__StreamFormat kMono{RAAT__SampleType::kPcm, 44100, 16, 1};
constexpr RAAT__StreamFormat kDsd{RAAT__SampleType::kDsd, 2822400, 1, 2};
// Leaves room for interpolated values between two neighbours, while 1000 frames still end at
// 19980, within 16 bits.
constexpr int32_t kStep = 20;

RAAT__StreamRef make_stream(const RAAT__StreamFormat& format, int64_t capacity,
                            const RC__Allocator& allocator = RC__malloc_allocator) {
  RAAT__StreamRef stream;
  RAAT__stream_new(allocator, nullptr, format, capacity, stream);
  return stream;
}

// Frame n holds n * kStep.
Bytes staircase(int32_t frames) {
  Bytes bytes(2 * frames);
  for (int32_t n = 0; n < frames; ++n) component_write_sample_le(16, n * kStep, &bytes[2 * n]);
  return bytes;
}

TEST(Stream, CountsGapsAndDiscardsWholePacketsWhenFull) {
  const auto stream = make_stream(kMono, 100);
  const Bytes data = staircase(101);
  // The packet at 900 gives way as a whole, which makes 30 samples overrun. The repeated packet at
  // 1060 succeeds but is not counted, and the one at 1000 arrives out of order.
  for (const auto& [index, samples] : {std::pair(900, 30), {1060, 40}, {1060, 40}, {1000, 50}}) {
    EXPECT_EQ(RAAT__stream_write(*stream, index, {1, 2}, data, samples), RC__STATUS_SUCCESS);
  }
  // The data does hold 101 frames, so it is the capacity of 100 that refuses them.
  for (const int samples : {-1, 101})
    EXPECT_EQ(RAAT__stream_write(*stream, 0, {}, data, samples), RC__STATUS_INVALID_ARGUMENT);

  Bytes buffer(200);
  std::vector<RAAT__PacketMetadata> metadata;
  // Frames 1000 to 1049 and 1060 to 1099 are there; the 10 between them count as dropped. The
  // second packet therefore starts at offset 60 of this read.
  RAAT__stream_read(*stream, 1000, buffer, 100, &metadata);
  ASSERT_EQ(metadata.size(), 2u);
  EXPECT_EQ(metadata[1].offset, 60);
  const RAAT__StreamStats stats = RAAT__stream_get_stats(*stream);
  EXPECT_EQ(stats.write_count, 3u);
  EXPECT_EQ(stats.samples_overrun, 30);
  EXPECT_EQ(stats.samples_dropped, 10);
  EXPECT_EQ(stats.fill_samples, 0);
}

TEST(Stream, FillsUnmappedChannelsWithSilenceAndHandsOutPackets) {
  const auto stream = make_stream(kDsd, 100);
  // The mask 0b10 maps the single source channel to the second of two. The first gets 0x69, the
  // silence of DSD.
  RAAT__stream_write_chmap(*stream, 8, {}, Bytes{1, 2}, 16, 0b10);
  RAAT__StreamPacket packet;
  ASSERT_EQ(RAAT__stream_consume_packet(*stream, packet), RC__STATUS_SUCCESS);
  EXPECT_THAT(packet.data.bytes(), ElementsAre(0x69, 1, 0x69, 2));
  RAAT__stream_destroy_packet(*stream, std::move(packet));
}

TEST(StreamFormat, ConvertsTimesAndWidths) {
  EXPECT_EQ(RAAT__stream_format_to_string(kMono), "pcm 44100/16/1");
  // A millisecond is 2822.4 samples; the result is 2816, which fills 352 whole bytes per channel.
  EXPECT_EQ(RAAT__stream_format_ns_to_samples(kDsd, 1'000'000), 2816);
  Bytes wide(6, 0xEE);
  // Widening puts a zero byte below each little-endian sample, so the sign stays in the top byte.
  // The 0xEE filling would show a byte left unwritten.
  RAAT__stream_format_repack(kMono, Bytes{1, 2, 3, 0xF4}, {RAAT__SampleType::kPcm, 44100, 24, 1}, wide);
  EXPECT_THAT(wide, ElementsAre(0, 1, 2, 0, 3, 0xF4));
}

// The first correction after the warm-up, with this much drift over the given span.
int32_t first_correction(const RAAT__StreamFormat& format, int64_t drift_ns, int64_t span_ns,
                         int32_t frames = 441) {
  RAAT__DriftCorrection drift;
  RAAT__drift_correction_init(drift, nullptr, format);
  RAAT__drift_correction_set_remote_time(drift, 0, 77, true);
  RAAT__drift_correction_set_remote_time(drift, span_ns, 77 + drift_ns, false);
  // The warm-up ends after 1000 pulls or 20 seconds of frames, whichever comes first: 1000 pulls
  // of 441 frames, but 200 of 4410.
  const int64_t warm_up = std::min<int64_t>(1000, (20 * int64_t{format.sample_rate} + frames - 1) / frames);
  for (int64_t pull = 0; pull < warm_up; ++pull)
    EXPECT_EQ(RAAT__drift_correction_compute_correction(drift, frames), 0);
  return RAAT__drift_correction_compute_correction(drift, frames);
}

TEST(DriftCorrection, StepsOnceTheThresholdIsPassed) {
  constexpr int64_t kMinute = 60'000'000'000;
  EXPECT_EQ(first_correction(kMono, 2'000'000, kMinute), 0);  // 88 samples
  // 2.02 ms is 89 samples at 44100 Hz, just past the threshold. Positive drift gives a negative
  // correction.
  EXPECT_EQ(first_correction(kMono, 2'020'000, kMinute), -1);
  EXPECT_EQ(first_correction(kMono, -2'020'000, kMinute), 1);
  EXPECT_EQ(first_correction(kMono, 2'020'000, kMinute, 4410), -1);  // 20 seconds end the warm-up
  EXPECT_EQ(first_correction(kMono, kMinute / 100, kMinute), -6);
  EXPECT_EQ(first_correction(kMono, 3'000'000, 0), -1);
  // The drift is added to a base of 77, so this is the largest that does not overflow. The result
  // is held to a quarter of the 441 frames.
  EXPECT_EQ(first_correction(kMono, INT64_MAX - 77, 1), -110);
  // DSD is corrected in steps of eight samples, a whole byte per channel.
  EXPECT_EQ(first_correction(kDsd, 3'000'000, kMinute, 4096), -8);
}

TEST(CorrectedRead, RemovesOrInterpolatesSingleFramesAndKeepsTheLast) {
  for (const int32_t correction : {1, -1, 110, -110}) {
    const auto stream = make_stream(kMono, 1000);
    RAAT__stream_write(*stream, 0, {}, staircase(1000), 1000);
    Bytes buffer(2 * 441), scratch;
    ASSERT_EQ(RAAT__read_stream_with_drift_correction(*stream, 0, buffer, 441, correction, scratch),
              RC__STATUS_SUCCESS);
    // One step below frame 0, so that the first sample counts as an ordinary step.
    int32_t previous = -kStep, edits = 0;
    for (size_t at = 0; at < buffer.size(); at += 2) {
      const int32_t sample = component_read_sample_le(&buffer[at], 16);
      EXPECT_GT(sample, previous);
      // A removed frame leaves a step of 40 instead of 20, and an inserted one is no multiple of
      // 20. Two removed side by side would leave 60 and fail the count.
      edits += correction > 0 ? sample - previous == 2 * kStep : sample % kStep != 0;
      previous = sample;
    }
    EXPECT_EQ(edits, std::abs(correction));
    // The read uses up 441 + correction frames, so a correction of -110 must end on frame 330,
    // which holds 6600. The next read can then go on without a jump.
    EXPECT_EQ(previous, (440 + correction) * kStep);
  }
}

TEST(CorrectedRead, KeepsTheDensityOfOnesInDsd) {
  for (const int32_t correction : {8, -8, 56, -56}) {
    const auto stream = make_stream(kDsd, 1000);
    RAAT__stream_write(*stream, 0, {}, Bytes(200, 0x69), 800);
    Bytes buffer(128), scratch;
    ASSERT_EQ(RAAT__read_stream_with_drift_correction(*stream, 0, buffer, 512, correction, scratch),
              RC__STATUS_SUCCESS);
    EXPECT_NE(buffer, Bytes(128, 0x69));
    // 512 frames of two channels are 1024 bits, and 0x69 has four ones in eight, so half of them
    // must be ones.
    EXPECT_EQ(std::accumulate(buffer.begin(), buffer.end(), 0,
                              [](int n, uint8_t b) { return n + std::popcount(b); }),
              512);
  }
}

TEST(SampleProcessing, ScalesWithinTheDither) {
  for (const auto& [bits, apply] :
       {std::pair(16u, &RAAT__pcm_gain_16), {24u, RAAT__pcm_gain_24}, {32u, RAAT__pcm_gain_32}}) {
    Bytes sample(bits / 8);
    component_write_sample_le(bits, -30000, sample.data());
    // An attenuation above zero does not amplify: the sample comes back unchanged.
    apply(sample, RAAT__db_attenuation_to_linear_gain(3));
    EXPECT_EQ(component_read_sample_le(sample.data(), bits), -30000);
    apply(sample, RAAT__db_attenuation_to_linear_gain(-20));
    // -20 dB is a tenth; the dither may move the result by one.
    EXPECT_NEAR(component_read_sample_le(sample.data(), bits), -3000, 1);
  }
}

TEST(SampleProcessing, PacksDsdWithMarkersThatAlternateAcrossCalls) {
  Bytes words(6);
  bool second_marker = false;
  for (const uint8_t marker : {0x05, 0xFA, 0x05}) {
    RAAT__pack_dop_samples(kDsd, Bytes{1, 2, 3, 4}, words, second_marker);
    // Each 24-bit word holds two DSD bytes of one channel, the later one lowest, with the marker
    // on top. Each call makes one word per channel, so the flag must carry the alternation over to
    // the next call.
    EXPECT_THAT(words, ElementsAre(3, 1, marker, 4, 2, marker));
  }
  RAAT__pack_dcs_samples(kDsd, Bytes{1, 2, 3, 4}, words);
  EXPECT_THAT(words, ElementsAre(3, 1, 0xAA, 4, 2, 0xAA));
}

}  // namespace
}  // namespace orvik::roon
