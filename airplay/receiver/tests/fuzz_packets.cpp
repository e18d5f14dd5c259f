// A stream's whole life. The first byte picks its kind; the rest is framed as on a buffered connection, and
// each packet is RTCP, or else RTP from one of a few ports, or by its first byte a flush or an anchor. A read
// follows every one.

#include "airplay/receiver/stream/buffered_audio_machine.h"
#include "airplay/receiver/stream/session_audio.h"
#include "airplay/receiver/tests/fakes.h"

namespace airplay {
namespace {

void Deliver(SessionAudio& audio, ByteView packet, uint64_t now) {
  const RTCPPacket control = ParseRTCPPacket(packet);
  orvik::ByteReader reader(packet);
  const uint8_t kind = reader.U8();
  if (const auto* announce = std::get_if<RTCPTimeAnnouncePacket>(&control)) {
    audio.Announce(*announce);
  } else if (const auto* resent = std::get_if<RTCPRetransmitResponsePacket>(&control)) {
    audio.ReceivePacket(resent->rtpPacket, true, now);
  } else if (const auto* futile = std::get_if<RTCPFutileRetransmitResponsePacket>(&control)) {
    audio.AbortFutileRetransmits(futile->seq, now);
  } else if (kind == 'F') {
    const AirPlayFlushPoint until = {reader.Big<uint32_t>()}, from = {reader.Big<uint32_t>()};
    audio.Flush(reader.ok() ? std::optional(from) : std::nullopt, until);
  } else if (kind == 'A') {
    audio.SetAnchor(
        {reader.U8(), reader.Big<uint32_t>(), {reader.U8(), reader.Big<int32_t>(), reader.Big<uint64_t>()}},
        now);
  } else {
    // The first byte's low bits, which the receiver ignores, pick the port that the datagram came from.
    constexpr uint16_t kSenderPort = 6000;
    audio.ReceivePacket(packet, false, now, kSenderPort + (kind & 3));
  }
}

}  // namespace
}  // namespace airplay

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace airplay;
  constexpr uint32_t kFramesPerRead = 16;
  constexpr uint64_t kTicksPerRead = 300'000'000;  // Far too long, which keeps the rate correction busy.
  orvik::ByteReader input({data, size});
  const StreamParameters parameters = {
      .type = input.U8() % 2 ? AirPlayStreamType::kBufferedAudio : AirPlayStreamType::kRealtimeAudio,
      .compressionType = AirPlayCompressionType::kPCM,
      .poolSize = 2000};
  const auto clock = std::make_shared<FakeClock>();
  clock->speed = 0.002;
  SessionAudio audio;
  audio.Open(parameters, nullptr, clock);

  BufferedAudioMachine framing(parameters.nodeBufferSize());
  for (uint32_t reads = 0; !input.empty();) {
    const MutableByteView part = framing.wanted().first(std::min(framing.wanted().size(), input.remaining()));
    input.CopyTo(part);
    if (framing.Advance(part.size()) == kMalformedErr) break;
    if (!framing.hasPacket()) continue;

    const uint64_t now = ++reads * kTicksPerRead;
    Deliver(audio, framing.packet(), now);
    framing.Next();
    uint8_t pcm[kFramesPerRead * 4];
    if (audio.Read({reads * kFramesPerRead, now, pcm, sizeof pcm}, now).length != sizeof pcm) {
      __builtin_trap();
    }
  }
  return 0;
}
