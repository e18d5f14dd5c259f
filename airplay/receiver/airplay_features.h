#pragma once

#include <bitset>
#include <cstdint>
#include <initializer_list>
#include <string>

namespace airplay {

// The 128 feature bits that a receiver advertises or demands of a sender.
class AirPlayFeatures {
 public:
  static AirPlayFeatures MakeFeatures(std::initializer_list<unsigned> bits);

  bool IsEmpty() const { return bits_.none(); }
  bool HasFeature(unsigned bit) const { return bits_.test(bit); }
  bool HasFeatures(const AirPlayFeatures& wanted) const { return (bits_ & wanted.bits_) == wanted.bits_; }
  bool operator==(const AirPlayFeatures&) const = default;

  void Clear() { bits_.reset(); }
  void ClearFeature(unsigned bit) { bits_.reset(bit); }
  void ClearFeatures(const AirPlayFeatures& features) { bits_ &= ~features.bits_; }
  void SetFeature(unsigned bit) { bits_.set(bit); }
  void SetFeatures(const AirPlayFeatures& features) { bits_ |= features.bits_; }

  // The low 64 bits, which are all that TXT records and older senders know.
  uint64_t GetLegacyFeatures() const;
  void SetLegacyFeatures(uint64_t flags);

  // Unpadded Base64 of the little-endian bytes, without trailing zero bytes.
  std::string CreateString() const;

 private:
  using Bits = std::bitset<128>;

  Bits bits_;
};

}  // namespace airplay
