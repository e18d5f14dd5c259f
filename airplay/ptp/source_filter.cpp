#include "airplay/ptp/source_filter.h"

#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

namespace airplay::ptp {
namespace {

// Where the source address lies in the network header that precedes the datagram.
constexpr int32_t kIPv4Source = 12;
constexpr int32_t kIPv6Source = 8;
constexpr uint32_t kWholeDatagram = 0xFFFF'FFFF;
constexpr size_t kIPv6Words = 4;

// Network-header offsets and ancillary loads are negative offsets, which the kernel takes as unsigned.
constexpr uint32_t Offset(int32_t offset) { return static_cast<uint32_t>(offset); }

class Program {
 public:
  void LoadProtocol() { Add(BPF_LD | BPF_H | BPF_ABS, Offset(SKF_AD_OFF + SKF_AD_PROTOCOL)); }
  void LoadNetworkWord(int32_t offset) { Add(BPF_LD | BPF_W | BPF_ABS, Offset(SKF_NET_OFF + offset)); }
  // Goes on when equal, else skips `skip` instructions.
  void IfEqual(uint32_t value, uint8_t skip) { Add(BPF_JMP | BPF_JEQ | BPF_K, value, 0, skip); }
  void Skip(size_t count) { Add(BPF_JMP | BPF_JA, static_cast<uint32_t>(count)); }
  void Accept() { Add(BPF_RET | BPF_K, kWholeDatagram); }
  void Drop() { Add(BPF_RET | BPF_K, 0); }

  std::vector<sock_filter> Take() && { return std::move(instructions_); }

 private:
  void Add(uint16_t code, uint32_t value, uint8_t whenTrue = 0, uint8_t whenFalse = 0) {
    instructions_.push_back({.code = code, .jt = whenTrue, .jf = whenFalse, .k = value});
  }

  std::vector<sock_filter> instructions_;
};

uint32_t Word(const in6_addr& address, size_t index) {
  uint32_t word;
  std::memcpy(&word, &address.s6_addr[4 * index], sizeof word);
  return ntohl(word);
}

}  // namespace

std::vector<sock_filter> SourceFilterProgram(std::span<const LinkLayerAddress> admitted) {
  // An address that several instances share, or that a sender lists twice, takes one comparison.
  std::vector<const in6_addr*> v4, v6;
  for (const LinkLayerAddress& source : admitted) {
    auto& family = IN6_IS_ADDR_V4MAPPED(&source.address()) ? v4 : v6;
    const auto same = [&source](const in6_addr* other) {
      return IN6_ARE_ADDR_EQUAL(other, &source.address());
    };
    if (std::ranges::none_of(family, same)) family.push_back(&source.address());
  }
  if (v4.size() + v6.size() > kMaxFilteredSources) return {};

  // Each comparison accepts on the spot, and only unconditional jumps go far, so any number of peers fits.
  constexpr size_t kIPv6Block = 2 * kIPv6Words + 1;
  const size_t ipv4Part = 1 + 2 * v4.size() + 1;
  Program program;
  program.LoadProtocol();
  program.IfEqual(ETH_P_IP, 1);
  program.Skip(3);
  program.IfEqual(ETH_P_IPV6, 1);
  program.Skip(1 + ipv4Part);
  program.Drop();

  program.LoadNetworkWord(kIPv4Source);
  for (const in6_addr* address : v4) {
    program.IfEqual(Word(*address, 3), 1);
    program.Accept();
  }
  program.Drop();

  for (const in6_addr* address : v6) {
    for (size_t index = 0; index < kIPv6Words; ++index) {
      program.LoadNetworkWord(kIPv6Source + 4 * static_cast<int32_t>(index));
      // Past what is left of this address's words, and its accept.
      program.IfEqual(Word(*address, index), static_cast<uint8_t>(kIPv6Block - 2 * (index + 1)));
    }
    program.Accept();
  }
  program.Drop();
  return std::move(program).Take();
}

bool AdmitOnlyFrom(int socket, std::span<const LinkLayerAddress> admitted) {
  std::vector<sock_filter> instructions = SourceFilterProgram(admitted);
  // A filter that passes everything rather than none at all: not every kernel interface that this runs on
  // (an emulator's, say) knows how to take a filter off.
  if (instructions.empty()) instructions.push_back(BPF_STMT(BPF_RET | BPF_K, kWholeDatagram));
  const sock_fprog program{static_cast<unsigned short>(instructions.size()), instructions.data()};
  return setsockopt(socket, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program) == 0;
}

}  // namespace airplay::ptp
