// The packet reader. The input is a list of {payload size (2 bytes), size of each read, MAC spoilt when 255}:
// genuine packets must come out whole however they arrive, and nothing may follow a forged one.

#include <cstdlib>

#include "spotify/connection/ap_receiver.h"
#include "spotify/core/errors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orvik;
  using namespace orvik::spotify;
  constexpr size_t kMaxPackets = 8;

  PacketCipher sealer, opener;
  Bytes storage(UINT16_MAX + 2 * kApPacketOverhead);
  CircularByteBuffer wire{storage};
  size_t read_size = 0;
  bool stalls = false;
  ApReceiver receiver([&](MutableByteView buffer) {
    stalls = !stalls;
    return stalls ? 0 : static_cast<int>(cbuf_read(wire, buffer.first(std::min(read_size, buffer.size()))));
  });

  for (ByteReader script({data, std::min(size, 4 * kMaxPackets)}); script.remaining() >= 4;) {
    const Bytes payload(script.Big<uint16_t>(), 0x5A);
    read_size = 1 + script.U8() * 97;
    const bool forged = script.U8() == 255;
    sealer.Seal(PKT_CHANNEL_DATA, {payload}, wire);
    cbuf_read_span(wire).back() ^= forged;

    ApPacket packet;
    int result = kApWait;
    while (result == kApWait) result = receiver.apconn_read_packet(opener, packet);
    if (result != (forged ? kErrBadMac : 0)) std::abort();
    if (forged) break;
    const bool skipped = payload.size() + kApPacketOverhead > ApReceiver::kCapacity;
    if (AsText(packet.payload) != (skipped ? "" : AsText(payload))) std::abort();
  }
  return 0;
}
