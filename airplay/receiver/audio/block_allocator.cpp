#include "airplay/receiver/audio/block_allocator.h"

#include <algorithm>

namespace airplay {

FixedAllocator::FixedAllocator(size_t blobSize, size_t fixedSize)
    : fixedSize_(std::max(fixedSize, kMinimumBlockSize)),
      size_(blobSize),
      blob_(std::make_unique_for_overwrite<uint8_t[]>(blobSize)) {
  for (size_t block = blobSize / fixedSize_; block > 0; --block) {
    freeList_.push_back(&blob_[(block - 1) * fixedSize_]);
  }
}

uint8_t* FixedAllocator::Get(size_t size) {
  if (size == 0 || size > fixedSize_ || freeList_.empty()) return nullptr;
  uint8_t* block = freeList_.back();
  freeList_.pop_back();
  return block;
}

bool FixedAllocator::Free(uint8_t* block, size_t size) {
  const bool ours = block >= blob_.get() && block < blob_.get() + size_;
  if (ours && size > 0 && size <= fixedSize_) freeList_.push_back(block);
  return true;
}

RingAllocator::RingAllocator(size_t blobSize)
    : size_(blobSize), blob_(std::make_unique_for_overwrite<uint8_t[]>(blobSize)) {}

uint8_t* RingAllocator::Get(size_t size) {
  if (size == 0) return nullptr;
  // The free position never catches up with the busy one, which would look like an empty ring.
  if (wrap_) {
    if (size >= busy_ - free_) return nullptr;
  } else if (size > size_ - free_) {
    if (size >= busy_) return nullptr;
    if (busy_ == free_) {
      busy_ = 0;
    } else {
      wrap_ = free_;
    }
    free_ = 0;
  }
  uint8_t* block = &blob_[free_];
  free_ += size;
  return block;
}

bool RingAllocator::Free(uint8_t* block, size_t size) {
  const auto start = static_cast<size_t>(block - blob_.get());
  if (start + size == free_) {
    free_ = start;
    if (wrap_ && free_ == 0) {
      free_ = *wrap_;
      wrap_.reset();
    }
    return true;
  }
  if (start == busy_) {
    busy_ += size;
    if (busy_ == wrap_) {
      busy_ = 0;
      wrap_.reset();
    }
    return true;
  }
  return false;
}

}  // namespace airplay
