#include "airplay/support/base/mirrored_ring_buffer.h"

#include <fcntl.h>
#include <sys/mman.h>

#include <bit>
#include <cstdlib>

#include "utility/unique_fd.h"

namespace airplay {

MirroredRingBuffer::~MirroredRingBuffer() { MirroredRingBufferFree(*this); }

OSStatus MirroredRingBufferInit(MirroredRingBuffer& ring, size_t minimumSize, bool powerOfTwo) {
  constexpr size_t kLargestSize = size_t{1} << 30;  // Twice this must fit the address space.
  MirroredRingBufferFree(ring);
  if (minimumSize > kLargestSize) return kSizeErr;

  char path[] = "/tmp/MirrorRingBuffer-XXXXXX";
  const orvik::UniqueFd file(mkostemp(path, O_CLOEXEC));
  if (!file) return ErrnoStatus();
  unlink(path);

  const long pageSize = sysconf(_SC_PAGESIZE);
  if (pageSize <= 0) return ErrnoStatus();
  size_t size = (minimumSize + pageSize - 1) / pageSize * pageSize;
  if (powerOfTwo) size = iceil2(size);
  // A shared mapping of a sparse file takes its blocks when first written, and on a full file system that
  // write is killed by SIGBUS. Taken now, their lack is an error to return.
  if (const int err = posix_fallocate(file.get(), 0, static_cast<off_t>(size)); err != 0) return err;

  auto* const start =
      static_cast<uint8_t*>(mmap(nullptr, 2 * size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  if (start == MAP_FAILED) return ErrnoStatus();
  for (uint8_t* half : {start, start + size}) {
    if (mmap(half, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, file.get(), 0) != half) {
      const OSStatus status = ErrnoStatus();
      munmap(start, 2 * size);
      return status;
    }
  }
  ring.buffer = start;
  ring.end = start + size;
  ring.size = size;
  ring.mask = size - 1;
  return kNoErr;
}

void MirroredRingBufferFree(MirroredRingBuffer& ring) {
  if (ring.buffer) munmap(ring.buffer, 2 * size_t{ring.size});
  ring.buffer = ring.end = nullptr;
  ring.size = ring.mask = 0;
  ring.readOffset = ring.writeOffset = 0;
}

uint32_t iceil2(uint32_t x) { return x == 0 || x > 0x80000000 ? 0 : std::bit_ceil(x); }

}  // namespace airplay
