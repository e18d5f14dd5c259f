#include "airplay/support/pairing/resume_cache.h"

#include <algorithm>

namespace airplay {

OSStatus PairingResumeCache::Find(uint64_t sessionID, uint64_t now, PairingResumeState& entry) {
  const std::lock_guard lock(mutex_);
  const auto found = std::ranges::find(entries_, sessionID, &PairingResumeState::sessionID);
  if (found == entries_.end()) return kNotFoundErr;
  if (now >= found->expireTicks) return kTimeoutErr;
  entry = *found;
  return kNoErr;
}

OSStatus PairingResumeCache::Save(const PairingResumeState& entry, bool perIdentity) {
  if (entry.peerIdentifier.empty()) return kSizeErr;
  const std::lock_guard lock(mutex_);
  std::erase_if(entries_, [&](const PairingResumeState& old) {
    return old.peerIdentifier == entry.peerIdentifier &&
           (!perIdentity || old.selfIdentifier == entry.selfIdentifier);
  });
  if (entries_.size() > limit_) entries_.resize(limit_);
  entries_.push_back(entry);
  return kNoErr;
}

void PairingResumeCache::Remove(uint64_t sessionID) {
  const std::lock_guard lock(mutex_);
  std::erase_if(entries_, [&](const PairingResumeState& entry) { return entry.sessionID == sessionID; });
}

void PairingResumeCache::SetLimit(size_t count) {
  const std::lock_guard lock(mutex_);
  limit_ = count;
}

}  // namespace airplay
