// Writes in any order and reads that move forward, against a flat array of the frames that have arrived.

#include <set>

#include "roon/raat/audio/corrected_read.h"
#include "utility/expect.h"

using namespace orvik;
using namespace orvik::roon;

namespace {

// One byte per frame, so that a frame index is also a byte offset into the model.
constexpr RAAT__StreamFormat kFormat{RAAT__SampleType::kPcm, 48000, 8, 1};
constexpr int64_t kLastIndex = 4096;

// Overlapping packets agree, since a frame's value follows from its index.
Bytes frames_at(int64_t index, size_t count) {
  Bytes frames(count);
  // The values run from 1 to 255, so a frame never looks like the zeros that the model holds for
  // gaps.
  for (uint8_t& frame : frames) frame = static_cast<uint8_t>(index++ % 255 + 1);
  return frames;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RAAT__StreamRef stream;
  RAAT__stream_new(RC__malloc_allocator, nullptr, kFormat, INT32_MAX, stream);
  // The furthest write starts at 4095 + 255 and has 256 frames, which ends at 4606, inside the
  // 5120 bytes.
  Bytes model(kLastIndex + 1024);
  std::set<int64_t> starts;
  int64_t position = 0;
  Bytes scratch;

  for (ByteReader input({data, size}); !input.empty() && position < kLastIndex;) {
    const uint8_t operation = input.U8();
    const uint8_t offset = input.U8();
    const uint8_t count = input.U8();
    if (operation % 4 < 2) {
      const int64_t index = position + offset;
      const Bytes frames = frames_at(index, count + 1);
      OVK_ASSERT(RAAT__stream_write(*stream, index, {}, frames, frames.size()) == RC__STATUS_SUCCESS);
      // The stream keeps the first packet at an index, even if a later one there is longer, and so
      // must the model.
      if (starts.insert(index).second) std::ranges::copy(frames, model.begin() + index);
      continue;
    }
    const int32_t correction = operation % 4 == 3 ? static_cast<int8_t>(offset) : 0;
    Bytes buffer(count, 0xEE);
    // A refused read leaves the position where it was.
    if (RAAT__read_stream_with_drift_correction(*stream, position, buffer, count, correction, scratch))
      continue;
    position += count + correction;
    const ByteView expected = ByteView(model).first(position);
    // A corrected read may alter frames on the way, but its last one must be the source's.
    const size_t unedited = correction == 0 ? count : 1;
    OVK_ASSERT(std::ranges::equal(ByteView(buffer).last(unedited), expected.last(unedited)));
  }
  return 0;
}
