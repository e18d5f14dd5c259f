#include "sources/upnp/search_filter.h"

#include <linux/filter.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <vector>

namespace orvik::upnp {
namespace {

// A classic filter on a UDP socket sees each datagram from its UDP header on.
constexpr uint32_t kPayload = 8;

// Where the source address stands in each family's header.
constexpr uint32_t kIpv4Source = 12;
constexpr uint32_t kIpv6Source = 8;
// What an IPv4 address is preceded by, mapped into IPv6.
constexpr std::array<uint8_t, 12> kMapped = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

// The tests that keep a search (its first 9 bytes, the interface), each a load and a jump.
constexpr std::size_t kKeepingTests = 4 * 2;
// An unheard address is tested word by word, each a load and a jump.
constexpr std::size_t kUnheardTests = 4 * 2;
// The longest program: the tests, and the two returns. Its longest jump, from the first test to the last
// return, must fit in a jump's 8 bits.
constexpr std::size_t kLongestProgram = kKeepingTests + kMostUnheard * kUnheardTests + 2;
static_assert(kLongestProgram - 2 <= UINT8_MAX);

// Four bytes as the filter loads them from the datagram: in network order, whatever the board's own.
constexpr uint32_t Word(std::string_view text) {
  return static_cast<uint32_t>(static_cast<unsigned char>(text[0])) << 24 |
         static_cast<uint32_t>(static_cast<unsigned char>(text[1])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(text[2])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(text[3]));
}

// The `index`th four bytes of an address, as the filter loads them.
uint32_t Word(const AnswerBudget::Address& address, std::size_t index) {
  const auto* bytes = address.data() + index * 4;
  return static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
         static_cast<uint32_t>(bytes[2]) << 8 | static_cast<uint32_t>(bytes[3]);
}

}  // namespace

bool KeepOnlySearches(int fd, unsigned interface, std::span<const AnswerBudget::Address> unheard) {
  static_assert(kSearchStart.size() == 9);
  sockaddr_storage local{};
  socklen_t size = sizeof(local);
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) != 0) return false;
  const bool ipv6 = local.ss_family == AF_INET6;
  if (unheard.size() > kMostUnheard) {
    errno = EINVAL;
    return false;
  }

  // Each test jumps to the last instruction, which drops, when it fails. A load past the end of a datagram
  // drops it, so a shorter one never passes.
  std::vector<sock_filter> program;
  program.reserve(kLongestProgram);
  std::vector<std::size_t> dropping_when_equal;  // the tests that jump there when they hold instead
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
  const std::size_t kept_tests = program.size();

  // The source address, word by word; a word that differs goes on to the next address.
  const std::size_t first_word = ipv6 ? 0 : 3;
  const uint32_t source = static_cast<uint32_t>(SKF_NET_OFF) + (ipv6 ? kIpv6Source : kIpv4Source);
  for (const auto& address : unheard) {
    if (!ipv6 && !std::equal(kMapped.begin(), kMapped.end(), address.begin())) continue;
    for (std::size_t word = first_word; word < 4; ++word) {
      const std::size_t left = 4 - word - 1;  // words of this address after this one
      program.push_back(
          BPF_STMT(BPF_LD | BPF_W | BPF_ABS, source + static_cast<uint32_t>((word - first_word) * 4)));
      program.push_back(
          BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, Word(address, word), 0, static_cast<uint8_t>(left * 2)));
      if (left == 0) dropping_when_equal.push_back(program.size() - 1);
    }
  }

  program.push_back(BPF_STMT(BPF_RET | BPF_K, 0xffffffff));
  program.push_back(BPF_STMT(BPF_RET | BPF_K, 0));
  const size_t drop = program.size() - 1;
  for (size_t at = 1; at < kept_tests; at += 2) program[at].jf = static_cast<uint8_t>(drop - at - 1);
  for (const size_t at : dropping_when_equal) program[at].jt = static_cast<uint8_t>(drop - at - 1);
  const sock_fprog filter{.len = static_cast<unsigned short>(program.size()), .filter = program.data()};
  return setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &filter, sizeof(filter)) == 0;
}

}  // namespace orvik::upnp
