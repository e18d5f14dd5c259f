#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace airplay {

// Hands out blocks of one blob that is allocated up front, so that receiving a packet never touches the
// heap. Blocks are aligned as well as the sizes asked for are. Not thread-safe.
class BlockAllocator {
 public:
  virtual ~BlockAllocator() = default;

  // Null when there is no room, or for a size of zero.
  virtual uint8_t* Get(size_t size) = 0;

  // False when the block cannot be taken back yet; it then stays the caller's.
  virtual bool Free(uint8_t* block, size_t size) = 0;
};

// Blocks of one size, given back in any order.
class FixedAllocator final : public BlockAllocator {
 public:
  static constexpr size_t kMinimumBlockSize = 4;

  FixedAllocator(size_t blobSize, size_t fixedSize);

  uint8_t* Get(size_t size) override;
  bool Free(uint8_t* block, size_t size) override;

 private:
  size_t fixedSize_;
  size_t size_;
  std::unique_ptr<uint8_t[]> blob_;
  std::vector<uint8_t*> freeList_;  // The next block to hand out is last.
};

// Blocks of any size, handed out in address order. Only the oldest and the newest can be given back.
class RingAllocator final : public BlockAllocator {
 public:
  explicit RingAllocator(size_t blobSize);

  uint8_t* Get(size_t size) override;
  bool Free(uint8_t* block, size_t size) override;

 private:
  size_t size_;
  std::unique_ptr<uint8_t[]> blob_;  // Left uninitialised: its pages cost nothing until audio fills them.
  size_t free_ = 0;                  // Where the next block starts.
  size_t busy_ = 0;                  // Where the oldest block starts.
  std::optional<size_t> wrap_;       // While the blocks in use wrap around: where the upper ones end.
};

}  // namespace airplay
