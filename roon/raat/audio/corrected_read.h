#pragma once

#include <vector>

#include "roon/raat/audio/stream.h"

namespace orvik::roon {

// The largest correction, either way, that leaves room for its random places in a read of `frames`.
int32_t RAAT__largest_drift_correction(const RAAT__StreamFormat& format, int32_t frames);

// Fills the buffer with `frames` frames made from `frames + correction` frames of the stream, hiding each
// removed or inserted one at a random place. A DSD read and its correction are whole bytes. `scratch` is the
// caller's so that it need grow only once.
RC__Status RAAT__read_stream_with_drift_correction(RAAT__Stream& stream, int64_t start_index,
                                                   MutableByteView buffer, int32_t frames, int32_t correction,
                                                   Bytes& scratch,
                                                   std::vector<RAAT__PacketMetadata>* metadata = nullptr);

}  // namespace orvik::roon
