#pragma once

#include <array>
#include <functional>
#include <optional>

#include "spotify/connection/ap_packet.h"
#include "spotify/connection/packet_cipher.h"

namespace orvik::spotify {

// Not a failure: the bytes that a step needs have not all arrived.
inline constexpr int kApWait = 1;

// The receiving side of the connection: buffers what arrives and opens packets in place. Its functions
// return 0, kApWait, or a reason to disconnect.
class ApReceiver {
 public:
  static constexpr size_t kCapacity = 17408;

  // Returns what sockmgr_read does.
  using Source = std::function<int(MutableByteView buffer)>;

  explicit ApReceiver(Source source) : source_(std::move(source)) {}

  void Clear();
  // Reads until at least `count` bytes are buffered.
  int Fill(size_t count);
  MutableByteView buffered() { return MutableByteView(storage_).subspan(offset_, used_); }
  // The bytes stay where they are until the next Fill.
  MutableByteView Consume(size_t count);

  // A packet too large for the buffer is checked like any other and then delivered without its payload.
  int apconn_read_packet(PacketCipher& cipher, ApPacket& packet);
  // A packet's header has been read, but not yet all the rest.
  bool inside_packet() const { return pending_.has_value(); }

 private:
  // The packet whose header has been read.
  struct Pending {
    ApPacketType type;
    size_t size;
    size_t drained = 0;
  };

  int ReadHeader(PacketCipher& cipher);
  int Drain(PacketCipher& cipher);

  Source source_;
  std::array<uint8_t, kCapacity> storage_;
  size_t offset_ = 0;
  size_t used_ = 0;
  std::optional<Pending> pending_;
};

}  // namespace orvik::spotify
