#pragma once

#include <malloc.h>

namespace orvik {

// For a daemon that makes and frees audio buffers of megabytes. Left to adapt its threshold, the allocator
// would take them from each thread's heap, and keep them there for good.
inline void ReturnLargeBlocksToTheSystem() {
  constexpr int kMappedAllocationBytes = 128 * 1024;
  mallopt(M_MMAP_THRESHOLD, kMappedAllocationBytes);
}

}  // namespace orvik
