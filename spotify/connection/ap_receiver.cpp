#include "spotify/connection/ap_receiver.h"

#include <algorithm>
#include <utility>

#include "spotify/connection/socket_manager.h"
#include "spotify/core/log.h"

namespace orvik::spotify {
namespace {

constexpr size_t kMaxRegularPayload = 16384;
constexpr size_t kMaxStoredPayload = ApReceiver::kCapacity - kApPacketOverhead;

}  // namespace

void ApReceiver::Clear() {
  offset_ = 0;
  used_ = 0;
  pending_.reset();
}

int ApReceiver::Fill(size_t count) {
  if (count > kCapacity) return kErrPacketTooLarge;
  while (used_ < count) {
    if (offset_ + count > kCapacity) {
      std::copy_n(storage_.begin() + offset_, used_, storage_.begin());
      offset_ = 0;
    }
    const int result = source_(MutableByteView(storage_).subspan(offset_ + used_));
    if (result == 0) return kApWait;
    if (result < 0) return result == kSocketEndOfStream ? kErrPeerClosed : kErrRead;
    used_ += result;
  }
  return 0;
}

MutableByteView ApReceiver::Consume(size_t count) {
  const MutableByteView bytes = buffered().first(count);
  used_ -= count;
  offset_ = used_ == 0 ? 0 : offset_ + count;
  return bytes;
}

int ApReceiver::ReadHeader(PacketCipher& cipher) {
  if (const int result = Fill(kApPacketOverhead); result != 0) return result;
  const MutableByteView header = Consume(kApHeaderSize);
  cipher.BeginPacket();
  cipher.Decrypt(header);
  pending_ = Pending{.type = static_cast<ApPacketType>(header[0]), .size = util_read_be16(&header[1])};
  if (pending_->size > kMaxRegularPayload) {
    SP_LOG(kLogError, "Packet from AP is too large! Type: %d / Size: %zu", pending_->type, pending_->size);
    SP_ASSERT_AS(false, "ap->packet_size <= 16384");
  }
  return 0;
}

int ApReceiver::Drain(PacketCipher& cipher) {
  while (pending_->drained < pending_->size) {
    if (const int result = Fill(1); result != 0) return result;
    const MutableByteView piece = Consume(std::min(used_, pending_->size - pending_->drained));
    cipher.Decrypt(piece);
    pending_->drained += piece.size();
  }
  return 0;
}

int ApReceiver::apconn_read_packet(PacketCipher& cipher, ApPacket& packet) {
  if (const int result = pending_ ? 0 : ReadHeader(cipher); result != 0) return result;
  const bool skipped = pending_->size > kMaxStoredPayload;
  if (const int result = skipped ? Drain(cipher) : 0; result != 0) return result;
  const size_t stored_size = skipped ? 0 : pending_->size;
  if (const int result = Fill(stored_size + kApMacSize); result != 0) return result;

  const Pending read = *std::exchange(pending_, std::nullopt);
  const MutableByteView payload = Consume(stored_size);
  cipher.Decrypt(payload);
  if (!cipher.CheckMac(Consume(kApMacSize))) {
    SP_LOG(kLogError, "Corrupted packet, invalid MAC");
    return kErrBadMac;
  }
  if (skipped) SP_LOG(kLogError, "Skipped (%d) (%zu > %zu)", read.type, read.size, kCapacity);
  packet = {read.type, payload};
  return 0;
}

}  // namespace orvik::spotify
