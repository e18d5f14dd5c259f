#pragma once

#include <cstdint>
#include <functional>

#include "roon/runtime/runtime_log.h"
#include "utility/bytes.h"

namespace orvik::roon {

// Log entries of mixed lengths in a fixed buffer, each overwriting the oldest. It neither allocates nor
// locks.
class RAAT__LogRing {
 public:
  // The buffer must hold at least one entry of the longest text.
  explicit RAAT__LogRing(MutableByteView buffer) : buffer_(buffer) {}

  void append(const RC__LogEntry& entry);
  void clear() { count_ = 0; }

  // From oldest to newest, starting at a sequence number; a negative one takes all.
  void iterate(int32_t minimum_sequence, const RC__LogCallback& visit) const;

 private:
  // In the buffer it is followed by the text and a terminator.
  struct Header {
    uint32_t next;  // the offset of the next newer entry
    RC__LogLevel level;
    int32_t sequence;
    uint32_t length;
    int64_t time_us;
  };

  Header header_at(size_t offset) const;
  void drop_oldest_within(size_t begin, size_t end);

  const MutableByteView buffer_;
  size_t count_ = 0;
  size_t oldest_ = 0;
  size_t newest_ = 0;
};

}  // namespace orvik::roon
