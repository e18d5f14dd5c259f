#pragma once

#include <openssl/evp.h>

#include <cstdlib>

#include "utility/c_ptr.h"
#include "utility/log_priority.h"

namespace airplay {

// For libcrypto calls that fail only when memory is out or the installation is broken. Going on with a key
// that was never derived would be worse than stopping.
inline void RequireCrypto(bool succeeded) {
  if (succeeded) return;
  orvik::PrintLog(stderr, orvik::LogPriority::kCritical, "### libcrypto failed\n");
  std::abort();
}

using CipherContext = orvik::CPtr<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>;
using DigestContext = orvik::CPtr<EVP_MD_CTX, EVP_MD_CTX_free>;
using KeyContext = orvik::CPtr<EVP_PKEY_CTX, EVP_PKEY_CTX_free>;

}  // namespace airplay
