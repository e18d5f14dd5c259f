#pragma once

#include <atomic>
#include <cstdint>

#include "airplay/support/base/status.h"

namespace airplay {

// A ring whose storage is mapped twice in a row, so that any `size` bytes can be used as one block.
// The offsets run free and belong to one reader and one writer.
struct MirroredRingBuffer {
  MirroredRingBuffer() = default;
  MirroredRingBuffer(const MirroredRingBuffer&) = delete;
  MirroredRingBuffer& operator=(const MirroredRingBuffer&) = delete;
  ~MirroredRingBuffer();

  uint32_t BytesUsed() const { return writeOffset - readOffset; }
  uint32_t BytesFree() const { return size - BytesUsed(); }
  uint8_t* ReadPointer() const { return buffer + (readOffset & mask); }
  uint8_t* WritePointer() const { return buffer + (writeOffset & mask); }

  uint8_t* buffer = nullptr;
  uint8_t* end = nullptr;
  uint32_t size = 0;
  uint32_t mask = 0;  // Of use only when the size is a power of two.
  std::atomic<uint32_t> readOffset = 0;
  std::atomic<uint32_t> writeOffset = 0;
};

// The size is rounded up to whole pages and, if asked, to a power of two.
OSStatus MirroredRingBufferInit(MirroredRingBuffer& ring, size_t minimumSize, bool powerOfTwo);
void MirroredRingBufferFree(MirroredRingBuffer& ring);

// The smallest power of two not below `x`; 0 for 0 and above 2^31.
uint32_t iceil2(uint32_t x);

}  // namespace airplay
