#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "roon/raat/link/frame.h"
#include "roon/runtime/byte_budget.h"

namespace orvik::roon {

// The frames that wait to go out on one connection, bounded, so that a peer that does not read costs no more
// than the bound. They go out in batches, one at a time: all that was pushed while the last batch was being
// written. A long body stays in its own buffer and small frames are gathered into pieces of bounded size, so
// that a growing batch never copies much of what it holds, nor leaves the memory of its earlier sizes behind,
// and a flood of empty frames costs no more than its bytes. It belongs to the connection's thread.
class OutgoingFrames {
 public:
  struct Batch {
    // Each frame's header, then its body, in the order in which they go out.
    std::vector<Bytes> pieces;
    int64_t bytes = 0;
    // Given back once the batch has been written or dropped.
    std::vector<RC__ByteBudget::Share> shares;
  };

  explicit OutgoingFrames(int64_t most_unsent_bytes) : most_unsent_bytes_(most_unsent_bytes) {}

  // Drops all, also the batch being written, whose end is no longer awaited.
  void clear() {
    pending_ = {};
    gathering_ = false;
    writing_bytes_ = 0;
  }

  // False, and nothing kept, when the frame would take the unsent bytes past the bound.
  bool push(Frame frame, RC__ByteBudget::Share share = {});

  // What was pushed since the last batch, unless there is nothing or the last batch is still being written.
  std::optional<Batch> take_batch();
  // The batch taken last has been written, or dropped.
  void finish_batch() { writing_bytes_ = 0; }

  // Those pushed and not yet written, the batch being written included.
  int64_t unsent_bytes() const { return writing_bytes_ + pending_.bytes; }

 private:
  void gather(ByteView bytes);

  const int64_t most_unsent_bytes_;
  Batch pending_;
  // Whether the last piece gathers small frames.
  bool gathering_ = false;
  int64_t writing_bytes_ = 0;
};

}  // namespace orvik::roon
