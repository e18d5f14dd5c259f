#include "spotify/connection/ap_send.h"

#include "spotify/connection/ap_channel.h"
#include "spotify/connection/packet_cipher.h"
#include "spotify/core/core.h"
#include "spotify/core/log.h"

namespace orvik::spotify {
namespace {

int SendLogPacket(std::string_view text, std::string_view) {
  return apsend_is_connected() ? apsend_single(PKT_LOG_TEXT, AsBytes(text)) : kErrNotConnected;
}

// The sender's record. The buffer and the cipher are the connection's.
struct ApSender {
  ApSender(CircularByteBuffer& buffer, PacketCipher& send_cipher)
      : send_buffer(buffer), cipher(send_cipher) {}

  CircularByteBuffer& send_buffer;
  PacketCipher& cipher;
  ApLogSender log_sender = SendLogPacket;
  bool logged_in = false;
  bool authenticated = false;
};

ApSender* Sender() { return core_find<ApSender>(); }

int SendLog(std::string_view text, std::string_view name) {
  return Sender() ? Sender()->log_sender(text, name) : kErrNoInstance;
}

}  // namespace

int apsend_init(CircularByteBuffer& send_buffer, PacketCipher& cipher) {
  return core_new<ApSender>(send_buffer, cipher) ? apchan_init() : kErrNoMemory;
}

size_t apsend_free_space() { return Sender() ? circular_buffer_available_space(Sender()->send_buffer) : 0; }

int apsend_packet(ApPacketType command, std::initializer_list<ByteView> pieces) {
  // Before the welcome the buffer carries the resolver request or the handshake, which a packet would
  // corrupt.
  if (!apsend_is_authenticated()) return kErrNotConnected;
  const size_t total = TotalSize(pieces);
  if (total + kApPacketOverhead > apsend_free_space()) return kErrSendBufferFull;
  Sender()->cipher.Seal(command, pieces, Sender()->send_buffer);
  SP_LOG(kLogDebug, "Sent (%d) to ap Size %zu", command, total);
  return 0;
}

bool apsend_log(std::string_view text, std::string_view name) {
  if (SendLog(text, name) != 0) {
    SP_LOG(kLogError, "ap_send: Failed to send %.*s log.", SP_TEXT_ARGS(name));
    return false;
  }
  SP_LOG(kLogDebug, "%.*s log sent: %.*s", SP_TEXT_ARGS(name), SP_TEXT_ARGS(text));
  return true;
}

int apsend_log_raw(std::string_view text) { return SendLog(text, {}); }

void apsend_set_logger(ApLogSender sender) {
  if (Sender() && sender) Sender()->log_sender = std::move(sender);
}

void apsend_set_logged_in(bool logged_in) {
  if (Sender()) Sender()->logged_in = logged_in;
}

bool apsend_is_connected() { return Sender() && Sender()->logged_in; }

void apsend_set_authenticated(bool authenticated) {
  if (Sender()) Sender()->authenticated = authenticated;
}

bool apsend_is_authenticated() { return Sender() && Sender()->authenticated; }

}  // namespace orvik::spotify
