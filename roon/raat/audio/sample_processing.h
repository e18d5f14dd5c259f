#pragma once

#include <cstdint>

#include "roon/raat/audio/stream_format.h"

namespace orvik::roon {

// Triangular noise over the range of a 32-bit sample.
int32_t RAAT__dither();

// Scale packed little-endian samples in place, with dither and rounding. A gain of 1 leaves them untouched.
void RAAT__pcm_gain_16(MutableByteView samples, double gain);
void RAAT__pcm_gain_24(MutableByteView samples, double gain);
void RAAT__pcm_gain_32(MutableByteView samples, double gain);

// Never above 1.
double RAAT__db_attenuation_to_linear_gain(double db);

// Pack each 16 bits of a DSD channel into one 24-bit PCM word, so the output is half as long again as the
// input. DoP alternates two markers; `second_marker` carries that from one call to the next.
void RAAT__pack_dop_samples(const RAAT__StreamFormat& format, ByteView input, MutableByteView output,
                            bool& second_marker);
void RAAT__pack_dcs_samples(const RAAT__StreamFormat& format, ByteView input, MutableByteView output);

}  // namespace orvik::roon
