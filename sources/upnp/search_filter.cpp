#include "sources/upnp/search_filter.h"

#include <linux/filter.h>
#include <sys/socket.h>

#include <cstdint>
#include <iterator>

namespace orvik::upnp {
namespace {

// A classic filter on a UDP socket sees each datagram from its UDP header on.
constexpr uint32_t kPayload = 8;

// Four bytes as the filter loads them from the datagram: in network order, whatever the board's own.
constexpr uint32_t Word(std::string_view text) {
  return static_cast<uint32_t>(static_cast<unsigned char>(text[0])) << 24 |
         static_cast<uint32_t>(static_cast<unsigned char>(text[1])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(text[2])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(text[3]));
}

}  // namespace

bool KeepOnlySearches(int fd) {
  static_assert(kSearchStart.size() == 9);
  // A load past the end of a datagram drops it, so a shorter one never passes.
  sock_filter program[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kPayload),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, Word(kSearchStart.substr(0, 4)), 0, 5),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kPayload + 4),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, Word(kSearchStart.substr(4, 4)), 0, 3),
      BPF_STMT(BPF_LD | BPF_B | BPF_ABS, kPayload + 8),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned char>(kSearchStart[8]), 0, 1),
      BPF_STMT(BPF_RET | BPF_K, 0xffffffff),
      BPF_STMT(BPF_RET | BPF_K, 0),
  };
  const sock_fprog filter{.len = std::size(program), .filter = program};
  return setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &filter, sizeof(filter)) == 0;
}

}  // namespace orvik::upnp
