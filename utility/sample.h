#pragma once

#include <cstdint>

#include "utility/bytes.h"

namespace orvik::Sample {

// Fills the start of `buffer` with silent samples of 8, 16, 24 or 32 bits: zero when signed, mid-scale when
// unsigned. It never writes past the buffer.
void WriteSilence(bool signed_sample, bool little_endian, uint32_t bits_per_sample, uint32_t num_samples,
                  MutableByteView buffer);

}  // namespace orvik::Sample
