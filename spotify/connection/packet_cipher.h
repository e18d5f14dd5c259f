#pragma once

#include <array>
#include <initializer_list>

#include "spotify/connection/ap_packet.h"
#include "spotify/connection/shannon.h"
#include "spotify/core/circular_buffer.h"

namespace orvik::spotify {

// One direction of the encrypted connection: the cipher, and the packet counter that is its nonce.
class PacketCipher {
 public:
  void SetKey(ByteView key);

  // Appends a whole packet to `out`, which must have room for it.
  void Seal(ApPacketType command, std::initializer_list<ByteView> pieces, CircularByteBuffer& out);

  // A packet is opened in these three steps, so that it need not be in memory all at once.
  void BeginPacket();
  void Decrypt(MutableByteView data) { cipher_.Decrypt(data); }
  bool CheckMac(ByteView mac);

 private:
  void EncryptInto(CircularByteBuffer& out, ByteView plain);
  std::array<uint8_t, kApMacSize> Mac();

  Shannon cipher_;
  uint32_t counter_ = 0;
};

size_t TotalSize(std::initializer_list<ByteView> pieces);

}  // namespace orvik::spotify
