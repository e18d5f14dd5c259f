#pragma once

#include <initializer_list>

#include "airplay/support/base/bytes.h"

namespace airplay {

enum class HashAlgorithm { kMD5, kSHA1, kSHA512 };

// The digest of the pieces, joined.
Bytes Hash(HashAlgorithm algorithm, std::initializer_list<ByteView> pieces);

// RFC 5869. Fills all of `key`, which may be up to 255 digests long.
void HKDF_SHA512(ByteView secret, ByteView salt, ByteView info, MutableByteView key);

// Takes the same time wherever the two differ.
bool ConstantTimeEqual(ByteView left, ByteView right);

}  // namespace airplay
