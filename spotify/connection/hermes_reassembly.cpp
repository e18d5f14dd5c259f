#include "spotify/connection/hermes_reassembly.h"

#include <algorithm>
#include <numeric>
#include <utility>

#include "spotify/core/log.h"

namespace orvik::spotify {

size_t HermesReassembly::EndOf(size_t slot) const {
  return std::accumulate(sizes_.begin(), sizes_.begin() + slot + 1, size_t{0});
}

bool HermesReassembly::Append(size_t slot, ByteView part) {
  if (part.size() > buffer_.size() - used()) {
    SP_LOG(kLogError, "Defragmentation buffer size %zu, cannot fit extra %zu bytes (max size: %zu)", used(),
           part.size(), buffer_.size());
    SP_LOG(kLogError, "Could not fit packet to defragmentation buffer, clearing the buffer");
    return false;
  }
  const auto end = buffer_.begin() + used();
  std::rotate(buffer_.begin() + EndOf(slot), end, std::copy(part.begin(), part.end(), end));
  sizes_[slot] += part.size();
  return true;
}

ByteView HermesReassembly::Take(size_t slot) {
  const auto slot_end = buffer_.begin() + EndOf(slot);
  const auto end = buffer_.begin() + used();
  return {std::rotate(slot_end - std::exchange(sizes_[slot], 0), slot_end, end), end};
}

}  // namespace orvik::spotify
