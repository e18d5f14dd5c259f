#pragma once

// The SBC codec information element of A2DP. As capabilities it has a bit for every possible choice; as a
// configuration, exactly one in each field.

#include <array>
#include <optional>

#include "utility/bytes.h"

namespace orvik::bluetooth {

using SbcElement = std::array<uint8_t, 4>;

constexpr uint8_t kSbcCodec = 0;
// Every choice, and a bitpool of 2 to 64.
constexpr SbcElement kSbcCapabilities = {0xFF, 0xFF, 2, 64};

// The best configuration among a phone's capabilities. Logs why there is none.
std::optional<SbcElement> SelectSbcConfiguration(ByteView capabilities);

// Logs what is wrong with one that is refused.
std::optional<SbcElement> ParseSbcConfiguration(ByteView bytes);

// Of a configuration.
unsigned SbcChannels(const SbcElement& configuration);
unsigned SbcSamplingRate(const SbcElement& configuration);

}  // namespace orvik::bluetooth
