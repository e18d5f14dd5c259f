#pragma once

#include <string_view>

#include "airplay/support/crypto/secret.h"
#include "airplay/support/log/log.h"
#include "airplay/support/net/encrypted_transport.h"
#include "airplay/support/pairing/pairing_session.h"

namespace airplay {

// The texts from which a channel's two keys are derived. Read and write are as this end does them.
struct ChannelKeyLabels {
  std::string_view salt;
  std::string_view readInfo;
  std::string_view writeInfo;
};

// Makes the encrypted transport of a channel from the secret of a finished pairing.
inline OSStatus MakePairedTransport(const PairingSession& pairing, const ChannelKeyLabels& labels,
                                    LogCategory& log, NetTransportRef& transport) {
  SecretKey readKey, writeKey;
  AP_RETURN_IF_ERROR(PairingSessionDeriveKey(pairing, labels.salt, labels.readInfo, readKey));
  AP_RETURN_IF_ERROR(PairingSessionDeriveKey(pairing, labels.salt, labels.writeInfo, writeKey));
  return NetTransportChaCha20Poly1305Configure(transport, &log, readKey, nullptr, writeKey, nullptr);
}

}  // namespace airplay
