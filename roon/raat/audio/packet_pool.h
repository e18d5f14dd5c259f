#pragma once

#include <algorithm>
#include <mutex>

#include "roon/raat/audio/stream.h"
#include "roon/runtime/list.h"

namespace orvik::roon {

// A stream's spare packets. They travel as list nodes, so that node and buffer are both reused. Any thread
// may use it; memory is allocated and freed outside its mutex.
class RAAT__PacketPool {
 public:
  using Packets = RC__List<RAAT__StreamPacket>;

  explicit RAAT__PacketPool(const RC__Allocator& allocator) : allocator_(allocator) {}

  // One packet with room for `size` bytes, or none when memory has run out.
  Packets take(size_t size) {
    Packets taken;
    {
      const std::lock_guard lock(mutex_);
      const auto fits = [size](const RAAT__StreamPacket& packet) {
        return packet.data.bytes().size() >= size;
      };
      if (const auto spare = std::ranges::find_if(spares_, fits); spare != spares_.end()) {
        taken.splice(taken.end(), spares_, spare);
        return taken;
      }
    }
    RC__Block data = RC__allocator_alloc(allocator_, size);
    if (data || size == 0) taken.push_back({.data = std::move(data)});
    return taken;
  }

  // Beyond the limit the longest unused go, so that small buffers cannot crowd out the size now in use.
  void give_back(Packets used) {
    const std::lock_guard lock(mutex_);
    spares_.splice(spares_.begin(), used);
    while (spares_.size() > kMostSpares) used.splice(used.end(), spares_, std::prev(spares_.end()));
  }

  void clear() {
    Packets freed;
    const std::lock_guard lock(mutex_);
    freed.swap(spares_);
  }

 private:
  static constexpr size_t kMostSpares = 100;

  const RC__Allocator allocator_;
  std::mutex mutex_;
  Packets spares_;
};

}  // namespace orvik::roon
