/*
 * Converts the feature set to and from a 64-bit number and writes it as text, lowest byte first.
 */
#include "airplay/receiver/airplay_features.h"

#include "utility/base64.h"

namespace airplay {

AirPlayFeatures AirPlayFeatures::MakeFeatures(std::initializer_list<unsigned> bits) {
  AirPlayFeatures features;
  for (const unsigned bit : bits) features.SetFeature(bit);
  return features;
}

// to_ullong throws if a higher bit is set, hence the mask.
uint64_t AirPlayFeatures::GetLegacyFeatures() const { return (bits_ & Bits(UINT64_MAX)).to_ullong(); }

// The upper 64 bits are kept.
void AirPlayFeatures::SetLegacyFeatures(uint64_t flags) { bits_ = (bits_ & ~Bits(UINT64_MAX)) | Bits(flags); }

// Bit 8 alone gives the bytes 00 01, encoded as "AAE=" and returned as "AAE". An empty set gives
// an empty string.
std::string AirPlayFeatures::CreateString() const {
  orvik::Bytes bytes;
  for (Bits rest = bits_; rest.any(); rest >>= 8) {
    bytes.push_back(static_cast<uint8_t>((rest & Bits(UINT8_MAX)).to_ulong()));
  }
  std::string text = orvik::Base64Encode(bytes);
  std::erase(text, '=');
  return text;
}

}  // namespace airplay
