#pragma once

// The records that say who logs in.

#include <cstddef>
#include <cstdint>

#include "spotify/core/fixed_text.h"
#include "spotify/core/fixed_vector.h"

namespace orvik::spotify {

inline constexpr size_t kMaxCredentialSize = 1024;
using CredentialData = FixedVector<uint8_t, kMaxCredentialSize>;

// Other types come from the service, inside reusable credentials.
inline constexpr int32_t kCredentialPassword = 0;
inline constexpr int32_t kCredentialAccessToken = 3;

// What the next login sends. A token has no user name; only ZeroConf gives a login id.
struct LoginCredentials {
  int32_t type = kCredentialPassword;
  FixedText<65> user_name;
  FixedText<65> login_id;
  CredentialData data;
};

// What the access point's welcome said: the canonical user and the credential to use from now on.
struct SessionRecord {
  FixedText<65> user_name;
  int32_t credential_type = 0;
  CredentialData credential;
};

// What an app handed over with addUser, until the next module pass logs in with it.
struct ZeroConfCredentials {
  FixedText<65> user_name;
  FixedText<2048> blob;
  FixedText<65> login_id;
  FixedText<31> token_type;
};

}  // namespace orvik::spotify
