#pragma once

#include <malloc.h>

namespace orvik {

// For a daemon that makes and frees large blocks, such as audio buffers or the events of a large track. Left
// to adapt, glibc raises its threshold to the size of each mapped block that is freed, up to 512 KiB on 32
// bits and 32 MiB on 64, and serves the blocks below it from each thread's heap, which seldom gives back what
// is freed. With the threshold fixed, each block above it is mapped alone and given back when freed.
inline void ReturnLargeBlocksToTheSystem() {
  constexpr int kMappedAllocationBytes = 128 * 1024;
  mallopt(M_MMAP_THRESHOLD, kMappedAllocationBytes);
}

}  // namespace orvik
