// ADTS frames (ISO/IEC 14496-3): MPEG-4, no CRC, one raw data block.

#include <algorithm>
#include <cstdlib>
#include <iterator>

#include "audiodecoder/ovad.h"

namespace {

constexpr unsigned kHeaderSize = 7;
constexpr unsigned kMaxFrameSize = 8191;  // the length field has 13 bits
constexpr unsigned kPaddingSize = 64;
constexpr int kObjectTypeMain = 1;
constexpr int kObjectTypeLowComplexity = 2;
constexpr int kChannelModeStereo = 1;
// By sampling-frequency index.
constexpr int kSampleRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                22050, 16000, 12000, 11025, 8000,  7350};

// The 13-bit frame size counts the header too and is split 2, 8 and 3 bits over bytes 3 to 5. A
// payload of 1024 gives 1031: 0, then 128, then 7 << 5 = 0xE0. The frequency index and channel
// configuration are not masked, so callers must pass values that fit.
void WriteHeader(unsigned profile, unsigned frequency_index, unsigned channel_configuration,
                 unsigned frame_size, uint8_t* header) {
  header[0] = 0xFF;
  header[1] = 0xF1;
  header[2] = static_cast<uint8_t>(profile << 6 | frequency_index << 2);
  header[3] = static_cast<uint8_t>(channel_configuration << 6 | frame_size >> 11);
  header[4] = static_cast<uint8_t>(frame_size >> 3);
  header[5] = static_cast<uint8_t>(frame_size << 5);
  header[6] = 0;
}

}  // namespace

bool ovad_adts_create_frame(int object_type, int channel_mode, int sample_rate, unsigned payload_size,
                            const uint8_t* payload, unsigned* frame_size, uint8_t** frame) {
  if (!payload || !frame_size || !frame) return false;
  *frame_size = 0;
  *frame = nullptr;

  const int* rate = std::ranges::find(kSampleRates, sample_rate);
  if (object_type != kObjectTypeMain && object_type != kObjectTypeLowComplexity) return false;
  // Comparing with 8191 - 7 = 8184 before adding keeps the sum below from overflowing.
  if (rate == std::end(kSampleRates) || channel_mode == 0 || payload_size > kMaxFrameSize - kHeaderSize)
    return false;

  const unsigned size = kHeaderSize + payload_size;
  // The zeroed padding follows the frame and is not counted in *frame_size.
  auto* bytes = static_cast<uint8_t*>(std::calloc(size + kPaddingSize, 1));
  if (!bytes) return false;
  // The header stores the object type less one, and the rate as its table position: low complexity
  // at 44100 gives 1 and 4, so byte 2 is 0x50.
  WriteHeader(object_type - 1, rate - kSampleRates, channel_mode == kChannelModeStereo ? 2 : 0, size, bytes);
  std::copy_n(payload, payload_size, bytes + kHeaderSize);
  *frame_size = size;
  *frame = bytes;
  return true;
}

// Frames come from calloc, so they must be released with free; null is allowed.
void ovad_adts_free_frame(uint8_t* frame) { std::free(frame); }
