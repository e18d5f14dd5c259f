#include "spotify/connection/packet_cipher.h"

#include "spotify/core/crypto.h"
#include "spotify/core/log.h"

namespace orvik::spotify {

size_t TotalSize(std::initializer_list<ByteView> pieces) {
  size_t total = 0;
  for (const ByteView piece : pieces) total += piece.size();
  return total;
}

void PacketCipher::SetKey(ByteView key) {
  cipher_.SetKey(key);
  counter_ = 0;
}

void PacketCipher::BeginPacket() {
  uint8_t nonce[sizeof counter_];
  util_write_be32(counter_++, nonce);
  cipher_.SetNonce(nonce);
}

void PacketCipher::Seal(ApPacketType command, std::initializer_list<ByteView> pieces,
                        CircularByteBuffer& out) {
  uint8_t header[kApHeaderSize] = {command};
  util_write_be16(TotalSize(pieces), header + 1);
  BeginPacket();
  EncryptInto(out, header);
  for (const ByteView piece : pieces) EncryptInto(out, piece);
  cbuf_write(out, Mac());
}

void PacketCipher::EncryptInto(CircularByteBuffer& out, ByteView plain) {
  if (!SP_ASSERT_AS(plain.size() < circular_buffer_available_space(out), "cb->used + data_size < cb->size")) {
    return;
  }
  while (!plain.empty()) {
    MutableByteView room = cbuf_write_span(out);
    room = room.first(std::min(room.size(), plain.size()));
    std::copy_n(plain.begin(), room.size(), room.begin());
    cipher_.Encrypt(room);
    cbuf_commit(out, room.size());
    plain = plain.subspan(room.size());
  }
}

bool PacketCipher::CheckMac(ByteView mac) { return EqualInConstantTime(Mac(), mac); }

std::array<uint8_t, kApMacSize> PacketCipher::Mac() {
  std::array<uint8_t, kApMacSize> mac;
  cipher_.Finish(mac);
  return mac;
}

}  // namespace orvik::spotify
