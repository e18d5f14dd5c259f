/*
 * Streams a buffer of encoded SBC in a loop, as RTP packets on one end of a socket pair. The
 * constructor makes the pair, Play starts the one sending thread, and Send cuts the buffer into
 * packets and posts each when it is due, until a stop is requested. The buffer is const, so the
 * thread reads it without locking.
 */
#include "standins/bluez/phone.h"

#include <sys/socket.h>

#include <chrono>
#include <span>

namespace orvik::standin {
namespace {

constexpr int kRate = 44100;
constexpr size_t kFrameBytes = 119;  // of the configuration's frames
constexpr size_t kFramesPerPacket = 7;
constexpr size_t kPacketBytes = kFramesPerPacket * kFrameBytes;
constexpr uint32_t kPacketSamples = kFramesPerPacket * 128;
constexpr uint8_t kRtpVersion2 = 0x80, kPayloadType = 96;
constexpr uint32_t kSource = 1;

void PutBigEndian(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8)
    out.push_back(static_cast<uint8_t>(value >> shift));
}

// An RTP header, then the count of SBC frames, then the frames.
std::vector<uint8_t> Packet(uint32_t count, std::span<const uint8_t> frames) {
  std::vector<uint8_t> packet{kRtpVersion2, kPayloadType};
  PutBigEndian(packet, count & 0xFFFF, 2);
  PutBigEndian(packet, count * kPacketSamples, 4);
  PutBigEndian(packet, kSource, 4);
  packet.push_back(kFramesPerPacket);
  packet.insert(packet.end(), frames.begin(), frames.end());
  return packet;
}

}  // namespace

Phone::Phone(std::vector<uint8_t> sbc) : sbc_(std::move(sbc)) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) == 0) {
    ours_.reset(pair[0]);
    theirs_.reset(pair[1]);
  }
}

void Phone::Play() {
  // Send takes its count modulo the number of whole packets, so there must be at least one. A
  // second call finds the thread joinable and does nothing.
  if (!sender_.joinable() && sbc_.size() >= kPacketBytes) {
    sender_ = std::jthread([this](std::stop_token stop) { Send(stop); });
  }
}

void Phone::Send(std::stop_token stop) {
  const auto start = std::chrono::steady_clock::now();
  const size_t packets = sbc_.size() / kPacketBytes;
  std::unique_lock lock(mutex_);
  for (uint32_t count = 0;; ++count) {
    // Reckoned from the start, so that late wake-ups do not add up: packet 1 is due after 20,317
    // µs, packet 100 after 2,031,746. In 32 bits the product would overflow at packet 5.
    const auto due = start + std::chrono::microseconds(int64_t{count} * kPacketSamples * 1'000'000 / kRate);
    // The predicate is never true, so only the due time or a stop request ends the wait.
    wake_.wait_until(lock, stop, due, [] { return false; });
    if (stop.stop_requested()) return;
    // A tail shorter than a packet is not sent: 2,000 bytes give two packets of 833, and count 3
    // starts at byte 833 again.
    const auto frames = std::span(sbc_).subspan(count % packets * kPacketBytes, kPacketBytes);
    const auto packet = Packet(count, frames);
    // Nobody may be reading yet, or any more: a phone goes on sending regardless.
    send(ours_.get(), packet.data(), packet.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  }
}

}  // namespace orvik::standin
