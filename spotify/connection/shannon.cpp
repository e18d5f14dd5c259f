#include "spotify/connection/shannon.h"

#include <algorithm>
#include <bit>

namespace orvik::spotify {
namespace {

constexpr uint32_t kInitialConstant = 0x6996C53A;
constexpr size_t kInputWord = 13;  // Where keys and plaintext enter the register.
constexpr unsigned kWordBits = 32;

constexpr uint32_t Mix(uint32_t word, int a, int b) {
  return word ^ (std::rotl(word, a) | std::rotl(word, b));
}
constexpr uint32_t F1(uint32_t word) { return Mix(Mix(word, 5, 7), 19, 22); }
constexpr uint32_t F2(uint32_t word) { return Mix(Mix(word, 7, 22), 5, 19); }

void ShiftIn(std::array<uint32_t, 16>& words, uint32_t word) {
  std::copy(words.begin() + 1, words.end(), words.begin());
  words.back() = word;
}

void XorInto(std::array<uint32_t, 16>& words, const std::array<uint32_t, 16>& other) {
  for (size_t i = 0; i < words.size(); ++i) words[i] ^= other[i];
}

}  // namespace

void Shannon::Step() {
  ShiftIn(state_, F1(state_[12] ^ state_[13] ^ constant_) ^ std::rotl(state_[0], 1));
  const uint32_t feed_forward = F2(state_[2] ^ state_[15]);
  state_[0] ^= feed_forward;
  key_word_ = feed_forward ^ state_[8] ^ state_[12];
}

void Shannon::Diffuse() {
  for (size_t i = 0; i < state_.size(); ++i) Step();
}

void Shannon::Absorb(ByteView material) {
  constant_ = kInitialConstant;
  for (size_t offset = 0; offset < material.size(); offset += sizeof(uint32_t)) {
    uint8_t word[sizeof(uint32_t)] = {};
    std::copy_n(material.begin() + offset, std::min(sizeof word, material.size() - offset), word);
    state_[kInputWord] ^= LoadLittle<uint32_t>(word);
    Step();
  }
  state_[kInputWord] ^= material.size();
  Step();
  checksum_ = state_;
  Diffuse();
  XorInto(state_, checksum_);
  constant_ = state_[0];
  plain_word_ = 0;
  used_bits_ = 0;
}

void Shannon::SetKey(ByteView key) {
  state_[0] = state_[1] = 1;
  for (size_t i = 2; i < state_.size(); ++i) state_[i] = state_[i - 1] + state_[i - 2];
  Absorb(key);
  keyed_state_ = state_;
}

void Shannon::SetNonce(ByteView nonce) {
  state_ = keyed_state_;
  Absorb(nonce);
}

uint8_t Shannon::NextKeyByte() {
  if (used_bits_ == 0) Step();
  return static_cast<uint8_t>(key_word_ >> used_bits_);
}

void Shannon::Authenticate(uint8_t plain_byte) {
  plain_word_ |= uint32_t{plain_byte} << used_bits_;
  used_bits_ += 8;
  if (used_bits_ == kWordBits) AuthenticateWord();
}

void Shannon::AuthenticateWord() {
  ShiftIn(checksum_, checksum_[0] ^ checksum_[2] ^ checksum_[15] ^ plain_word_);
  state_[kInputWord] ^= plain_word_;
  plain_word_ = 0;
  used_bits_ = 0;
}

void Shannon::Encrypt(MutableByteView data) {
  for (uint8_t& byte : data) {
    const uint8_t key_byte = NextKeyByte();
    Authenticate(byte);
    byte ^= key_byte;
  }
}

void Shannon::Decrypt(MutableByteView data) {
  for (uint8_t& byte : data) {
    byte ^= NextKeyByte();
    Authenticate(byte);
  }
}

void Shannon::Finish(MutableByteView mac) {
  const unsigned unused_bits = (kWordBits - used_bits_) % kWordBits;
  if (used_bits_ != 0) AuthenticateWord();
  Step();
  state_[kInputWord] ^= kInitialConstant ^ unused_bits << 3;
  XorInto(state_, checksum_);
  Diffuse();
  for (size_t i = 0; i < mac.size(); ++i) {
    if (i % sizeof(uint32_t) == 0) Step();
    mac[i] = static_cast<uint8_t>(key_word_ >> 8 * (i % sizeof(uint32_t)));
  }
}

}  // namespace orvik::spotify
