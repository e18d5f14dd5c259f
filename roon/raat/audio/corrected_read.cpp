/*
 * Reads slightly more or fewer frames from a stream than were asked for, then edits them to the
 * asked length. The frames land in a scratch buffer and are copied to the output with single PCM
 * frames, or pairs of DSD bits, dropped or added on the way. The output is split into equal
 * segments, one for each edit, and an edit falls at a random place within its own. This works only
 * while segments are longer than the margin, so the size of the correction is checked before the
 * editing starts.
 */
#include "roon/raat/audio/corrected_read.h"

#include <algorithm>
#include <cstdlib>

#include "roon/raat/audio/sample.h"
#include "roon/raat/audio/sample_processing.h"

namespace orvik::roon {
namespace {

// Each edit has a segment of the output to itself, and keeps this far from the segment's end.
constexpr int32_t kPcmMargin = 3;
constexpr int32_t kDsdMargin = 16;

// The limit must be above 0. RAAT__largest_drift_correction ensures this by keeping segments
// longer than the margin.
int32_t random_below(int32_t limit) { return static_cast<int32_t>(random() % limit); }

void interpolate_frame(uint32_t bits, ByteView before, ByteView after, MutableByteView between) {
  for (size_t at = 0; at < between.size(); at += bits / 8) {
    // Summed in 64 bits, since two full-scale 32-bit samples would overflow an int32_t.
    const int64_t mean =
        (int64_t{read_sample_aligned(&before[at], bits)} + read_sample_aligned(&after[at], bits)) / 2;
    // Scales the noise to one step of the sample width: for 16 bits, 2^31 becomes 2^16, the weight
    // of the lowest bit in a top-aligned sample.
    const int64_t noise = RAAT__dither() >> (bits - 1);
    write_sample_aligned(bits, saturate32(mean + noise + (int64_t{4} << (32 - bits))), &between[at]);
  }
}

void correct_pcm(const RAAT__StreamFormat& format, ByteView input, MutableByteView output, int32_t frames,
                 int32_t correction, std::span<RAAT__PacketMetadata> metadata) {
  const size_t frame_size = output.size() / frames;
  const int32_t segment = frames / std::abs(correction);
  ByteReader reader(input);
  ByteWriter writer(output);
  // The target counts output frames, so earlier edits need no bookkeeping. Targets must not go
  // backwards, which separate segments ensure.
  const auto copy_up_to = [&](int32_t frame) { writer.Put(reader.Take(frame * frame_size - writer.size())); };

  for (int32_t edit = 0; edit < std::abs(correction); ++edit) {
    // The 1 guarantees a written frame for an insertion to start from. With 480 frames and 4
    // edits, segments have 120 frames and edit 1 falls on 121 to 237.
    const int32_t place = edit * segment + 1 + random_below(segment - kPcmMargin);
    if (correction > 0) {
      copy_up_to(place - 1);
      reader.Skip(frame_size);
    } else {
      copy_up_to(place);
      // Taken before Reserve moves the end of the written part. The reader stays put, so the frame
      // after the gap is still copied next.
      const ByteView before = writer.written().last(frame_size);
      interpolate_frame(format.bits_per_sample, before, reader.rest(), writer.Reserve(frame_size));
    }
    for (RAAT__PacketMetadata& entry : metadata) {
      if (entry.offset > place) entry.offset += correction > 0 ? 1 : -1;
    }
  }
  copy_up_to(frames);
}

// One channel of byte-interleaved DSD, earliest bit highest.
struct DsdChannel {
  size_t index;
  size_t channels;

  // With two channels, bit 10 of channel 1 is in byte 10 / 8 * 2 + 1 = 3, under mask 0x20.
  size_t byte_of(int32_t bit) const { return bit / 8 * channels + index; }
  static uint8_t mask_of(int32_t bit) { return 0x80 >> bit % 8; }
};

// A one and a zero go in or out together, which keeps the density of ones and so the signal's level.
void correct_dsd_channel(DsdChannel channel, ByteView input, MutableByteView output, int32_t frames,
                         int32_t correction) {
  const int32_t pairs = std::abs(correction) / 2;
  const int32_t segment = frames / pairs;
  int32_t read = 0;
  int32_t written = 0;
  const auto bit_at = [&](int32_t bit) { return (input[channel.byte_of(bit)] & channel.mask_of(bit)) != 0; };
  // Only ones are stored, so the output must be zeroed beforehand.
  const auto put = [&](bool one) {
    if (one) output[channel.byte_of(written)] |= channel.mask_of(written);
    ++written;
  };

  for (int32_t edit = 0; edit < pairs; ++edit) {
    const int32_t place = edit * segment + random_below(segment - kDsdMargin);
    while (written < place) put(bit_at(read++));
    if (correction < 0) {
      put(true);
      put(false);
    } else {
      while (written < place + kDsdMargin - 2 && bit_at(read) == bit_at(read + 1)) put(bit_at(read++));
      // The search above copies equal neighbours until two bits differ. After 14 copied bits it
      // stops, and the next two go as they are.
      read += 2;
    }
  }
  while (written < frames) put(bit_at(read++));
}

bool is_one_bit(const RAAT__StreamFormat& format) { return format.bits_per_sample == 1; }

bool can_correct(const RAAT__StreamFormat& format, int32_t frames, int32_t correction) {
  const int32_t largest = RAAT__largest_drift_correction(format, frames);
  // The bound on frames keeps frames + correction within an int32_t.
  if (correction < -largest || correction > largest || frames > INT32_MAX / 2 || format.channels == 0)
    return false;
  if (is_one_bit(format)) return frames % 8 == 0 && correction % 8 == 0;
  return format.sample_type == RAAT__SampleType::kPcm && is_sample_width(format.bits_per_sample);
}

}  // namespace

int32_t RAAT__largest_drift_correction(const RAAT__StreamFormat& format, int32_t frames) {
  // 1024 frames allow 1024 / 17 = 60 pairs, so 120 bits; segments are then 17 long and
  // random_below gets 1.
  if (is_one_bit(format)) return frames / (kDsdMargin + 1) * 2 / 8 * 8;
  return frames / (kPcmMargin + 1);
}

RC__Status RAAT__read_stream_with_drift_correction(RAAT__Stream& stream, int64_t start_index,
                                                   MutableByteView buffer, int32_t frames, int32_t correction,
                                                   Bytes& scratch,
                                                   std::vector<RAAT__PacketMetadata>* metadata) {
  if (correction == 0) return RAAT__stream_read(stream, start_index, buffer, frames, metadata);

  const RAAT__StreamFormat& format = RAAT__stream_format(stream);
  const uint64_t size = RAAT__stream_format_compute_buffer_size(format, frames);
  if (!can_correct(format, frames, correction) || size > buffer.size()) {
    RAAT__stream_format_zero_fill(format, buffer);
    return RC__STATUS_INVALID_ARGUMENT;
  }
  scratch.resize(static_cast<size_t>(RAAT__stream_format_compute_buffer_size(format, frames + correction)));
  const RC__Status status = RAAT__stream_read(stream, start_index, scratch, frames + correction, metadata);

  // Cut to the exact size, because correct_pcm derives the frame size from it.
  const MutableByteView output = buffer.first(static_cast<size_t>(size));
  if (is_one_bit(format)) {
    std::ranges::fill(output, uint8_t{0});
    for (size_t channel = 0; channel < format.channels; ++channel) {
      correct_dsd_channel({channel, format.channels}, scratch, output, frames, correction);
    }
  } else {
    correct_pcm(format, scratch, output, frames, correction,
                metadata ? std::span(*metadata) : std::span<RAAT__PacketMetadata>());
  }
  return status;
}

}  // namespace orvik::roon
