#include "sources/upnp/search_filter.h"

#include <linux/filter.h>
#include <sys/socket.h>

#include <cstdint>
#include <vector>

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

bool KeepOnlySearches(int fd, unsigned interface) {
  static_assert(kSearchStart.size() == 9);
  // Each test jumps to the last instruction, which drops, when it fails. A load past the end of a datagram
  // drops it, so a shorter one never passes.
  std::vector<sock_filter> program;
  const auto keep_if = [&program](sock_filter load, uint32_t value) {
    program.push_back(load);
    program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, value, 0, 0));
  };
  keep_if(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kPayload), Word(kSearchStart.substr(0, 4)));
  keep_if(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kPayload + 4), Word(kSearchStart.substr(4, 4)));
  keep_if(BPF_STMT(BPF_LD | BPF_B | BPF_ABS, kPayload + 8), static_cast<unsigned char>(kSearchStart[8]));
  if (interface != 0)
    keep_if(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, static_cast<uint32_t>(SKF_AD_OFF + SKF_AD_IFINDEX)),
            interface);
  program.push_back(BPF_STMT(BPF_RET | BPF_K, 0xffffffff));
  program.push_back(BPF_STMT(BPF_RET | BPF_K, 0));
  const size_t drop = program.size() - 1;
  for (size_t at = 1; at < drop - 1; at += 2) program[at].jf = static_cast<uint8_t>(drop - at - 1);
  const sock_fprog filter{.len = static_cast<unsigned short>(program.size()), .filter = program.data()};
  return setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &filter, sizeof(filter)) == 0;
}

}  // namespace orvik::upnp
