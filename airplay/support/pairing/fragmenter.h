#pragma once

#include "airplay/support/pairing/pairing_message.h"

namespace airplay {

// Carries long pairing messages as pieces: joins the peer's, and deals out ours as the peer asks for them.
class PairingFragmenter {
 public:
  OSStatus SetMTU(size_t mtu);

  // Sets `message` to the whole message if there is one. Otherwise `reply` is an acknowledgement or our next
  // piece, and `done` tells whether that piece ended the protocol.
  OSStatus Receive(ByteView input, std::optional<Bytes>& message, Bytes& reply, bool& done);

  // Replaces a long reply by its first piece and holds `done` back for the last.
  OSStatus Send(Bytes& reply, bool& done);

  void Reset();

 private:
  OSStatus NextPiece(Bytes& reply, bool& done);

  size_t mtuTotal_ = SIZE_MAX;
  size_t mtuPayload_ = SIZE_MAX - 2;
  Bytes incoming_;
  Bytes outgoing_;  // What has not been sent yet.
  bool outgoingDone_ = false;
};

}  // namespace airplay
