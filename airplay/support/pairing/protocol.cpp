#include "airplay/support/pairing/protocol.h"

#include "airplay/support/crypto/random.h"

namespace airplay {

void TraceStep(const PairingExchange& exchange, std::string_view text) {
  AP_LOG(exchange.log(), kLogLevelTrace, "%s\n", text);
}

OSStatus Finish(const PairingExchange& exchange, PairingState finalState, std::string_view text) {
  exchange.session.run.state = finalState;
  exchange.done = true;
  TraceStep(exchange, text);
  return kNoErr;
}

OSStatus CheckErrorItem(const PairingExchange& exchange, std::string_view messageName) {
  uint8_t code = 0;
  if (const OSStatus lookUp = ReadByte(exchange.input, kTLVType_Error, code))
    return lookUp == kNotFoundErr ? kNoErr : lookUp;
  const OSStatus status = PairingStatusFromError(code);
  AP_LOG(exchange.log(), kLogLevelNotice, "### %s bad status: 0x%X, %#m\n", messageName, code, status);
  return status;
}

OSStatus BadState(const PairingExchange& exchange, std::string_view role) {
  AP_LOG(exchange.log(), kLogLevelNotice, "### %s bad state: %d\n", role, exchange.session.run.state);
  return kStateErr;
}

OSStatus RefuseAndReset(const PairingExchange& exchange, OSStatus status, PairingState replyState) {
  exchange.session.Reset();
  return AppendErrorReply(exchange.reply, status, replyState);
}

OSStatus GetIdentity(PairingSession& session, bool allowCreate, PairingIdentity& identity) {
  AP_RETURN_IF_ERROR(PairingSessionCopyIdentity(session, allowCreate, &identity.identifier,
                                                &identity.publicKey, &identity.secretKey));
  return identity.identifier.empty() ? kIDErr : kNoErr;
}

OSStatus MakeEphemeralKeyPair(PairingRun& run) {
  SecretKey seed;
  AP_RETURN_IF_ERROR(RandomBytes(seed));
  run.ourCurveSK = DeriveKey(seed, "Pair-Verify-ECDH-Salt", "Pair-Verify-ECDH-Info");
  run.ourCurvePK = X25519PublicKey(run.ourCurveSK);
  return kNoErr;
}

// A shorter HKDF output is a prefix of the longer one.
uint64_t DeriveSessionID(ByteView secret, std::string_view salt, std::string_view info) {
  return orvik::LoadLittle<uint64_t>(DeriveKey(secret, salt, info).data());
}

void SaveResumeState(PairingSession& session) {
  const PairingResumeState entry{session.peerIdentifier, session.identifier,
                                 session.shared->clock() + session.resumeMaxTicks, session.run.sharedSecret,
                                 session.resumeSessionID};
  session.shared->resumeCache.Save(entry, session.flags & kPairingFlag_ResumePerIdentity);
}

}  // namespace airplay
