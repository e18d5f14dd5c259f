#include <algorithm>

#include "airplay/support/pairing/protocol.h"
#include "airplay/support/value/containers.h"

namespace airplay {
namespace {

bool _PairingSessionVerifyACL(const std::optional<Dictionary>& required, DictionaryView granted) {
  const auto has = [&](const Value& right) { return CFDictionaryGetInt64(granted, right) != 0; };
  return !required || std::ranges::all_of(*required, [&](const DictionaryEntry& entry) {
    return has(entry.key) || has(kPairingACL_Admin) ||
           (entry.key == Value("com.apple.ScreenCapture") && has("com.apple.developer"));
  });
}

OSStatus AgreeOnSecret(const PairingExchange& exchange) {
  PairingRun& run = exchange.session.run;
  AP_RETURN_IF_ERROR(ReadExactly(exchange.input, kTLVType_PublicKey, run.peerCurvePK));
  AP_RETURN_IF_ERROR(X25519SharedSecret(run.ourCurveSK, run.peerCurvePK, run.sharedSecret));
  run.ourCurveSK.Wipe();
  run.key = DeriveKey(run.sharedSecret, "Pair-Verify-Encrypt-Salt", "Pair-Verify-Encrypt-Info");
  return kNoErr;
}

// Our identifier and our signature over both ephemeral keys.
OSStatus AppendProofOfIdentity(const PairingExchange& exchange, const PairingNonce& nonce) {
  const PairingRun& run = exchange.session.run;
  PairingIdentity identity;
  AP_RETURN_IF_ERROR(GetIdentity(exchange.session, false, identity));
  const Signature signature =
      Ed25519Sign(SignedMaterial(run.ourCurvePK, identity.identifier, run.peerCurvePK), identity.secretKey);
  Bytes plaintext;
  AP_RETURN_IF_ERROR(AppendItems(
      plaintext, {{kTLVType_Identifier, AsBytes(identity.identifier)}, {kTLVType_Signature, signature}}));
  return AppendEncrypted(exchange.reply, run.key, nonce, plaintext);
}

// kAuthenticationErr for a bad signature.
OSStatus CheckPeerSignature(const PairingSession& session, ByteView plaintext, const PublicKey& peerKey) {
  Signature signature{};
  AP_RETURN_IF_ERROR(ReadExactly(plaintext, kTLVType_Signature, signature));
  return Ed25519Verify(
             SignedMaterial(session.run.peerCurvePK, session.peerIdentifier, session.run.ourCurvePK),
             signature, peerKey)
             ? kNoErr
             : kAuthenticationErr;
}

OSStatus FinishVerify(const PairingExchange& exchange, std::string_view text) {
  PairingSession& session = exchange.session;
  if (session.flags & kPairingFlag_Resume) {
    session.resumeSessionID = DeriveSessionID(session.run.sharedSecret, "Pair-Verify-ResumeSessionID-Salt",
                                              "Pair-Verify-ResumeSessionID-Info");
    SaveResumeState(session);
  }
  return Finish(exchange, kPairVerifyDone, text);
}

OSStatus AnswerStart(const PairingExchange& exchange) {
  PairingRun& run = exchange.session.run;
  AP_RETURN_IF_ERROR(MakeEphemeralKeyPair(run));
  AP_RETURN_IF_ERROR(AgreeOnSecret(exchange));
  AP_RETURN_IF_ERROR(AppendProofOfIdentity(exchange, "PV-Msg02"));
  run.state = kM3;
  return AppendItems(exchange.reply, {{kTLVType_State, kM2}, {kTLVType_PublicKey, run.ourCurvePK}});
}

OSStatus AnswerFinish(const PairingExchange& exchange) {
  PairingSession& session = exchange.session;
  AP_RETURN_IF_ERROR(CheckErrorItem(exchange, "Pair-verify server M3"));
  Bytes plaintext;
  if (const OSStatus status = ReadEncrypted(exchange.input, session.run.key, "PV-Msg03", 0, plaintext)) {
    if (status != kAuthenticationErr) return status;
    AP_LOG(exchange.log(), kLogLevelNotice, "### Pair-verify server bad auth tag\n");
    return RefuseAndReset(exchange, kAuthenticationErr, kM4);
  }

  AP_RETURN_IF_ERROR(ReadIdentifier(plaintext, session.peerIdentifier));
  PublicKey peerKey{};
  std::optional<Dictionary> peerACL;
  if (PairingSessionFindPeerEx(session, session.peerIdentifier, peerKey, &peerACL) != kNoErr) {
    AP_LOG(exchange.log(), kLogLevelNotice, "### Pair-verify server unknown peer: %s\n",
           session.peerIdentifier);
    return RefuseAndReset(exchange, kAuthenticationErr, kM4);
  }
  if (const OSStatus status = CheckPeerSignature(session, plaintext, peerKey)) {
    if (status != kAuthenticationErr) return status;
    AP_LOG(exchange.log(), kLogLevelNotice, "### Pair-verify server bad signature: %#m\n", status);
    return RefuseAndReset(exchange, kAuthenticationErr, kM4);
  }
  if (!_PairingSessionVerifyACL(session.acl, peerACL)) {
    AP_LOG(exchange.log(), kLogLevelNotice, "### Pair-verify server -- client lacks ACL: %@\n", session.acl);
    return RefuseAndReset(exchange, kPermissionErr, kM4);
  }
  AP_RETURN_IF_ERROR(AppendItems(exchange.reply, {{kTLVType_State, kM4}}));
  return FinishVerify(exchange, "Pair-verify server done");
}

OSStatus SendStart(const PairingExchange& exchange) {
  PairingRun& run = exchange.session.run;
  if (!exchange.input.empty()) return kParamErr;
  AP_RETURN_IF_ERROR(MakeEphemeralKeyPair(run));
  run.state = kM2;
  return AppendItems(exchange.reply, {{kTLVType_State, kM1}, {kTLVType_PublicKey, run.ourCurvePK}});
}

OSStatus TakeStartResponse(const PairingExchange& exchange) {
  PairingSession& session = exchange.session;
  Bytes plaintext;
  PublicKey peerKey{};
  std::optional<Dictionary> peerACL;
  AP_RETURN_IF_ERROR(AgreeOnSecret(exchange));
  AP_RETURN_IF_ERROR(ReadEncrypted(exchange.input, session.run.key, "PV-Msg02", 1, plaintext));
  AP_RETURN_IF_ERROR(ReadIdentifier(plaintext, session.peerIdentifier));
  AP_RETURN_IF_ERROR(PairingSessionFindPeerEx(session, session.peerIdentifier, peerKey, &peerACL));
  AP_RETURN_IF_ERROR(CheckPeerSignature(session, plaintext, peerKey));
  if (!_PairingSessionVerifyACL(session.acl, peerACL)) {
    AP_LOG(exchange.log(), kLogLevelNotice, "### Pair-verify client -- server lacks ACL: %@\n", session.acl);
    return RefuseAndReset(exchange, kPermissionErr, kM3);
  }
  AP_RETURN_IF_ERROR(AppendProofOfIdentity(exchange, "PV-Msg03"));
  session.run.state = kM4;
  return AppendItems(exchange.reply, {{kTLVType_State, kM3}});
}

OSStatus TakeFinishResponse(const PairingExchange& exchange) {
  if (exchange.input.empty()) return kNotFoundErr;  // Silence is not consent: the state item must be there.
  AP_RETURN_IF_ERROR(CheckErrorItem(exchange, "Pair-verify client M4"));
  return FinishVerify(exchange, "Pair-verify client done");
}

}  // namespace

OSStatus PairVerifyServerExchange(const PairingExchange& exchange) {
  switch (exchange.session.run.state) {
    case kM1:
      return AnswerStart(exchange);
    case kM3:
      return AnswerFinish(exchange);
    default:
      return BadState(exchange, "Pair-verify server");
  }
}

OSStatus PairVerifyClientExchange(const PairingExchange& exchange) {
  switch (exchange.session.run.state) {
    case kM1:
      return SendStart(exchange);
    case kM2:
      return TakeStartResponse(exchange);
    case kM4:
      return TakeFinishResponse(exchange);
    default:
      return BadState(exchange, "Pair-verify client");
  }
}

}  // namespace airplay
