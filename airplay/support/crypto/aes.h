#pragma once

#include <memory>
#include <span>

#include "airplay/support/base/bytes.h"
#include "airplay/support/base/status.h"

namespace airplay {

// AES-128 without padding. Allocates only when made. For one thread at a time.
class AES128 {
 public:
  static constexpr size_t kBlockSize = 16;
  using Block = std::span<const uint8_t, kBlockSize>;
  enum class Mode { kCBCEncrypt, kCBCDecrypt, kCTR };

  AES128(Mode mode, Block key, Block iv);
  AES128(AES128&&);
  AES128& operator=(AES128&&);
  ~AES128();

  // Continues the chain or key stream; CBC takes whole blocks only. May work in place.
  OSStatus Update(ByteView input, MutableByteView output);

  // Starts again from `iv`.
  void Restart(Block iv);

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

}  // namespace airplay
