#pragma once

#include <mutex>
#include <string>

#include "airplay/support/base/status.h"
#include "airplay/support/crypto/secret.h"

namespace airplay {

// What a later pair-resume starts from.
struct PairingResumeState {
  std::string peerIdentifier;
  std::string selfIdentifier;
  uint64_t expireTicks = 0;
  SecretKey sharedSecret;
  uint64_t sessionID = 0;
};

// The secrets of recent pair-verifies. Thread-safe.
class PairingResumeCache {
 public:
  // kNotFoundErr, or kTimeoutErr for an entry that has expired.
  OSStatus Find(uint64_t sessionID, uint64_t now, PairingResumeState& entry);

  // Replaces the peer's entries (with `perIdentity`, only those made under the same identifier of ours).
  // When the cache is full it is the newest entry that makes room.
  OSStatus Save(const PairingResumeState& entry, bool perIdentity);
  void Remove(uint64_t sessionID);
  void SetLimit(size_t count);

 private:
  std::mutex mutex_;
  std::vector<PairingResumeState> entries_;  // Oldest first.
  size_t limit_ = 8;
};

}  // namespace airplay
