#pragma once

// Finding an access point. The order of attempts is: the resolver; four times the list that it gave, which
// wraps; three times the fallback host; the resolver again.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvik::spotify {

// A host to connect to. Port 0 leaves the choice to the connection.
struct ApEntry {
  std::string host;
  uint16_t port = 0;
};

// The resolver's last answer, and how far the attempts have come.
struct ApList {
  std::vector<ApEntry> entries;
  size_t position = 0;
  unsigned attempt = 0;  // 0: resolve; 1 to 4: the list; 5 to 7: the fallback host.
};

std::string apresolve_request(std::string_view resolver_host, uint64_t now_ms);
// Appends the entries of the resolver's whole HTTP reply, as far as they fit. Returns 0 or kErrMalformed.
int apresolve_parse_reply(std::string_view reply, std::string_view domain_suffix,
                          std::vector<ApEntry>& entries);

inline bool apresolve_is_due(const ApList& list) { return list.attempt == 0; }
// Forgets the list; the resolver is about to be asked.
void apresolve_begin(ApList& list);
// Null when it is the fallback host's turn.
const ApEntry* apresolve_current(const ApList& list);
// After a failed or stale access point.
void apresolve_advance(ApList& list);
// After one that worked.
void apresolve_keep(ApList& list);
// The next attempt asks the resolver.
inline void apresolve_reset(ApList& list) { list.attempt = 0; }

}  // namespace orvik::spotify
