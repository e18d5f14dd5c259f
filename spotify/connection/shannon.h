#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "utility/bytes.h"

namespace orvik::spotify {

// The Shannon stream cipher with its built-in MAC (Hawkes, McDonald, Paddon, Rose and Wiggers de Vries,
// "Design and Primitive Specification for Shannon", 2007). A message is SetNonce, then any number of Encrypt
// or Decrypt calls, split anywhere, then Finish.
class Shannon {
 public:
  void SetKey(ByteView key);
  void SetNonce(ByteView nonce);
  void Encrypt(MutableByteView data);
  void Decrypt(MutableByteView data);
  void Finish(MutableByteView mac);

 private:
  using Register = std::array<uint32_t, 16>;

  void Step();
  void Diffuse();
  void Absorb(ByteView material);
  uint8_t NextKeyByte();
  void Authenticate(uint8_t plain_byte);
  void AuthenticateWord();

  Register state_{};
  Register keyed_state_{};
  Register checksum_{};
  uint32_t constant_ = 0;
  uint32_t key_word_ = 0;    // The output of the last step.
  uint32_t plain_word_ = 0;  // The plaintext under key_word_ so far.
  unsigned used_bits_ = 0;   // Of both.
};

}  // namespace orvik::spotify
