#pragma once

// The packet sender: seals packets into the connection's send buffer, and uploads text logs.

#include <cstddef>
#include <initializer_list>
#include <string_view>

#include "spotify/connection/ap_packet.h"
#include "spotify/core/circular_buffer.h"
#include "spotify/core/events.h"

namespace orvik::spotify {

class PacketCipher;

// Creates the sender and the channel table. Both arguments are the connection's. Returns 0 or kErrNoMemory.
int apsend_init(CircularByteBuffer& send_buffer, PacketCipher& cipher);

// Queues one packet made of `pieces`. Returns 0; or kErrSendBufferFull or kErrNotConnected, and queues
// nothing.
int apsend_packet(ApPacketType command, std::initializer_list<ByteView> pieces);
inline int apsend_single(ApPacketType command, ByteView payload) { return apsend_packet(command, {payload}); }
size_t apsend_free_space();

// Uploads a text through the log sender. The first logs the outcome; the second returns 0 when it was sent.
bool apsend_log(std::string_view text, std::string_view name);
int apsend_log_raw(std::string_view text);
void apsend_set_logger(ApLogSender sender);

// "Logged in" lasts from the device's registration to the logout, across reconnects.
void apsend_set_logged_in(bool logged_in);
bool apsend_is_connected();
// "Authenticated" holds while this very connection has been welcomed.
void apsend_set_authenticated(bool authenticated);
bool apsend_is_authenticated();

}  // namespace orvik::spotify
