/*
 * Chooses an SBC configuration from a phone's capabilities and checks one that has been set. Both
 * walk the same bit fields of the four-byte element, the first picking the lowest offered bit in
 * each, the second demanding exactly one. The sampling rate and channel count can then be read
 * from the result.
 */
#include "sources/bluetooth/sbc.h"

#include <algorithm>
#include <bit>

#include "bus/ovdbus.h"

namespace orvik::bluetooth {
namespace {

// In every field a lower bit is the better choice.
struct Field {
  size_t byte;
  uint8_t mask;
  const char* choices;    // for the log, when none is offered
  const char* complaint;  // when not exactly one is configured

  // The bits stay where they are in the byte, so results compare with masks and constants but are
  // not indexes.
  unsigned In(const SbcElement& element) const { return element[byte] & mask; }
};

constexpr Field kFrequency{0, 0xF0, "sampling frequencies", "Invalid sampling frequency"};
constexpr Field kChannelMode{0, 0x0F, "channel modes", "Invalid channel mode"};
constexpr Field kBlockLength{1, 0xF0, "block lengths", "Invalid block length"};
constexpr Field kSubbands{1, 0x0C, "subbands", "Invalid SBC subbands"};
constexpr Field kAllocation{1, 0x03, "allocation", "Invalid allocation method"};
constexpr size_t kMinBitpool = 2;
constexpr size_t kMaxBitpool = 3;

constexpr unsigned kJointStereo = 0x1;
constexpr unsigned kStereo = 0x2;
constexpr unsigned kMono = 0x8;

// In the order of their bits, with the bitpools that A2DP recommends for high quality.
struct Frequency {
  unsigned hertz;
  uint8_t stereo_bitpool;
  uint8_t single_channel_bitpool;
};
constexpr Frequency kFrequencies[] = {{48000, 51, 29}, {44100, 53, 31}, {32000, 53, 53}, {16000, 53, 53}};

const Frequency& FrequencyOf(const SbcElement& configuration) {
  // The bit's distance from the mask's lowest bit is the index: 0x20 gives 5 - 4 = 1, which is
  // 44100. One frequency bit must be set; with none the index would lie outside the table.
  return kFrequencies[std::countr_zero(kFrequency.In(configuration)) - std::countr_zero(kFrequency.mask)];
}

uint8_t a2dp_sbc_default_bitpool(const SbcElement& configuration) {
  const Frequency& frequency = FrequencyOf(configuration);
  // The other two modes, mono and dual channel, use the single-channel bitpool.
  const bool stereo = kChannelMode.In(configuration) & (kJointStereo | kStereo);
  return stereo ? frequency.stereo_bitpool : frequency.single_channel_bitpool;
}

std::optional<SbcElement> ToElement(ByteView bytes) {
  SbcElement element;
  if (bytes.size() != element.size()) return std::nullopt;
  std::ranges::copy(bytes, element.begin());
  return element;
}

}  // namespace

std::optional<SbcElement> SelectSbcConfiguration(ByteView capabilities) {
  const auto offered = ToElement(capabilities);
  if (!offered) {
    ovdbus_log(OVDBUS_ERROR, "Invalid capabilities size: %zu != %zu\n", capabilities.size(),
               kSbcCapabilities.size());
    return std::nullopt;
  }
  SbcElement chosen{};
  for (const Field& field : {kFrequency, kChannelMode, kBlockLength, kSubbands, kAllocation}) {
    const unsigned choices = field.In(*offered);
    if (choices == 0) {
      ovdbus_log(OVDBUS_ERROR, "No supported %s: %#x\n", field.choices, choices);
      return std::nullopt;
    }
    // Isolates the lowest offered bit: choices of 0x30 have 4 trailing zeros and give 0x10. Fields
    // sharing a byte are combined by the OR.
    chosen[field.byte] |= 1u << std::countr_zero(choices);
  }
  chosen[kMinBitpool] = std::max((*offered)[kMinBitpool], kSbcCapabilities[kMinBitpool]);
  // Needs frequency and channel mode chosen above. If the phone offers all of kSbcCapabilities,
  // the result is 0x11, 0x15, 2 and 51: 48000 Hz joint stereo caps the 64 at 51.
  chosen[kMaxBitpool] = std::min((*offered)[kMaxBitpool], a2dp_sbc_default_bitpool(chosen));
  // A phone whose minimum lies above the recommended bitpool is refused, such as 52 against 51.
  if (chosen[kMinBitpool] > chosen[kMaxBitpool]) {
    ovdbus_log(OVDBUS_ERROR, "No supported bitpool: %u > %u\n", chosen[kMinBitpool], chosen[kMaxBitpool]);
    return std::nullopt;
  }
  return chosen;
}

std::optional<SbcElement> ParseSbcConfiguration(ByteView bytes) {
  const auto refuse = [](const char* complaint) {
    ovdbus_log(OVDBUS_ERROR, "Invalid configuration: %s\n", complaint);
    return std::nullopt;
  };
  const auto configuration = ToElement(bytes);
  if (!configuration) return refuse("Invalid size");
  for (const Field& field : {kFrequency, kChannelMode, kAllocation, kSubbands, kBlockLength}) {
    // Refuses both an empty field and several choices. This also gives SbcSamplingRate the single
    // frequency bit it relies on.
    if (!std::has_single_bit(field.In(*configuration))) return refuse(field.complaint);
  }
  return configuration;
}

unsigned SbcChannels(const SbcElement& configuration) {
  // Dual channel counts as two, like both stereo modes.
  return kChannelMode.In(configuration) == kMono ? 1 : 2;
}

unsigned SbcSamplingRate(const SbcElement& configuration) { return FrequencyOf(configuration).hertz; }

}  // namespace orvik::bluetooth
