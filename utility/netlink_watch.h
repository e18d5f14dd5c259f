#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "utility/unique_fd.h"

namespace orvik {

// The kernel's news about links and IPv4 addresses. It belongs to no event loop: the owner waits until fd()
// is readable (or reports an error, which is how an overflow shows) and then calls Drain().
class NetlinkWatch {
 public:
  enum class Result {
    kQuiet,    // nothing of interest was waiting
    kChanged,  // a link or an IPv4 address came, went or changed
    kFailed,   // the socket is of no further use; errno says why
  };

  // Nothing, with errno set, when the routing socket cannot be opened.
  static std::optional<NetlinkWatch> Open();

  int fd() const { return socket_.get(); }

  // Reads all that is waiting and never blocks. News that the kernel had to drop counts as a change.
  Result Drain();

 private:
  explicit NetlinkWatch(UniqueFd socket) : socket_(std::move(socket)) {}

  UniqueFd socket_;
};

// Whether one datagram of routing messages holds a link or an address message.
bool ReportsNetworkChange(std::span<const uint8_t> datagram);

}  // namespace orvik
