#include <algorithm>

#include "airplay/support/crypto/random.h"
#include "airplay/support/pairing/protocol.h"
#include "airplay/support/value/opack.h"

namespace airplay {
namespace {

constexpr std::string_view kUserName = "Pair-Setup";
constexpr size_t kSaltSize = 16;
constexpr int32_t kNoDelay = -1;

enum class Signer { kController, kAccessory };

SecretKey SigningPrefix(const PairingRun& run, Signer signer) {
  return signer == Signer::kController ? DeriveKey(run.srp.sessionKey, "Pair-Setup-Controller-Sign-Salt",
                                                   "Pair-Setup-Controller-Sign-Info")
                                       : DeriveKey(run.srp.sessionKey, "Pair-Setup-Accessory-Sign-Salt",
                                                   "Pair-Setup-Accessory-Sign-Info");
}

void DeriveMessageKey(PairingRun& run) {
  run.key = DeriveKey(run.srp.sessionKey, "Pair-Setup-Encrypt-Salt", "Pair-Setup-Encrypt-Info");
}

// The plaintext of M5 or M6: who we are, signed.
OSStatus WriteIntroduction(PairingSession& session, Signer us, Bytes& plaintext) {
  PairingIdentity identity;
  AP_RETURN_IF_ERROR(GetIdentity(session, true, identity));
  const Signature signature =
      Ed25519Sign(SignedMaterial(SigningPrefix(session.run, us), identity.identifier, identity.publicKey),
                  identity.secretKey);
  AP_RETURN_IF_ERROR(AppendItems(plaintext, {{kTLVType_Identifier, AsBytes(identity.identifier)},
                                             {kTLVType_PublicKey, identity.publicKey},
                                             {kTLVType_Signature, signature}}));
  if (us == Signer::kController && session.acl)
    AP_RETURN_IF_ERROR(AppendItems(plaintext, {{kTLVType_ACL, OPACKEncoderCreateData(*session.acl)}}));
  return session.ourExtraData ? AppendItems(plaintext, {{kTLVType_ExtraData, *session.ourExtraData}})
                              : kNoErr;
}

// kAuthenticationErr for a bad signature.
OSStatus ReadIntroduction(PairingSession& session, Signer peer, ByteView plaintext, PublicKey& peerKey) {
  if (Bytes extra; TLV8CopyCoalesced(plaintext, kTLVType_ExtraData, extra) == kNoErr)
    session.peerExtraData = std::move(extra);
  AP_RETURN_IF_ERROR(ReadOptionalDictionary(plaintext, kTLVType_Info, session.peerInfo));
  Signature signature{};
  AP_RETURN_IF_ERROR(ReadIdentifier(plaintext, session.peerIdentifier));
  AP_RETURN_IF_ERROR(ReadExactly(plaintext, kTLVType_PublicKey, peerKey));
  AP_RETURN_IF_ERROR(ReadExactly(plaintext, kTLVType_Signature, signature));
  return Ed25519Verify(SignedMaterial(SigningPrefix(session.run, peer), session.peerIdentifier, peerKey),
                       signature, peerKey)
             ? kNoErr
             : kAuthenticationErr;
}

// The accessory.

OSStatus ObtainSetupCode(PairingSession& session) {
  constexpr size_t kShortestCode = 4;
  constexpr size_t kLongestCode = 63;
  if (session.setupCode) return kNoErr;
  if (!session.delegate.showSetupCode_f) return kNotPreparedErr;
  std::string code;
  AP_RETURN_IF_ERROR(session.delegate.showSetupCode_f(session.requestFlags, code));
  session.showingSetupCode = true;
  if (code.size() >= kShortestCode)
    PairingSessionSetSetupCode(session, std::string_view(code).substr(0, kLongestCode));
  explicit_bzero(code.data(), code.size());
  return session.setupCode ? kNoErr : kSizeErr;
}

OSStatus AnswerStart(const PairingExchange& exchange) {
  PairingSession& session = exchange.session;
  TraceStep(exchange, "Pair-setup server M1 -- start request");
  AP_RETURN_IF_ERROR(ReadByte(exchange.input, kTLVType_Method, session.requestMethod));
  if (session.requestMethod > kTLVMethod_PairSetupWithAuth) {
    AP_LOG(exchange.log(), kLogLevelNotice, "### Pair-setup server unsupported method: %u\n",
           session.requestMethod);
    return kUnsupportedErr;
  }
  session.requestFlags = TLV8GetUInt64(exchange.input, kTLVType_Flags) & kPairingFlags_RequestMask;

  uint64_t delay = 0;
  const OSStatus admitted = session.shared->throttle.Admit(session.shared->clock(), delay);
  if (admitted == kCountErr) {
    AP_LOG(exchange.log(), kLogLevelNotice, "### Pair-setup server disabled after too many attempts\n");
    return AppendErrorReply(exchange.reply, admitted, kM2);
  }
  if (admitted == kBackoffErr) {
    AP_LOG(exchange.log(), kLogLevelNotice, "Pair-setup server throttling for %d second(s)\n", delay);
    return AppendItems(exchange.reply, {{kTLVType_Error, PairingErrorFromStatus(admitted)},
                                        {kTLVType_RetryDelay, delay},
                                        {kTLVType_State, kM2}});
  }

  session.run.state = kM2;
  AP_RETURN_IF_ERROR(ObtainSetupCode(session));
  std::array<uint8_t, kSaltSize> salt{};
  AP_RETURN_IF_ERROR(RandomBytes(salt));
  session.run.srpServer = std::make_unique<SRPServer>(kSRPParameters_3072_SHA512(),
                                                      SRPCredentials{kUserName, *session.setupCode, salt});
  session.run.state = kM3;
  TraceStep(exchange, "Pair-setup server M2 -- start response");
  return AppendItems(exchange.reply, {{kTLVType_State, kM2},
                                      {kTLVType_Salt, salt},
                                      {kTLVType_PublicKey, session.run.srpServer->publicKey()}});
}

OSStatus AnswerVerify(const PairingExchange& exchange) {
  PairingSession& session = exchange.session;
  PairingRun& run = session.run;
  TraceStep(exchange, "Pair-setup server M3 -- verify request");
  if (!run.srpServer) return kExecutionStateErr;
  Bytes clientKey, clientProof;
  AP_RETURN_IF_ERROR(TLV8CopyCoalesced(exchange.input, kTLVType_PublicKey, clientKey));
  AP_RETURN_IF_ERROR(TLV8CopyCoalesced(exchange.input, kTLVType_Proof, clientProof));
  auto result = run.srpServer->Verify(clientKey, clientProof);
  if (!result) {
    AP_LOG(exchange.log(), kLogLevelNotice, "### Pair-setup server wrong setup code\n");
    return RefuseAndReset(exchange, kAuthenticationErr, kM4);
  }

  if (session.delegate.hideSetupCode_f) session.delegate.hideSetupCode_f();
  session.showingSetupCode = false;
  session.setupCode.reset();
  session.shared->throttle.Clear();
  run.srp = std::move(*result);
  run.srpServer.reset();
  DeriveMessageKey(run);
  run.state = kM5;
  AP_RETURN_IF_ERROR(
      AppendItems(exchange.reply, {{kTLVType_State, kM4}, {kTLVType_Proof, run.srp.serverProof}}));
  TraceStep(exchange, "Pair-setup server M4 -- verify response");
  return (session.flags & kPairingFlag_Transient)
             ? Finish(exchange, kPairSetupDone, "Pair-setup transient server done -- client authenticated")
             : kNoErr;
}

bool Grants(DictionaryView acl, const Dictionary& requested) {
  return std::ranges::all_of(requested, [&](const DictionaryEntry& entry) {
    return acl.Find(entry.key) && *acl.Find(entry.key) == entry.value;
  });
}

OSStatus AnswerExchange(const PairingExchange& exchange) {
  PairingSession& session = exchange.session;
  TraceStep(exchange, "Pair-setup server M5 -- exchange request");
  if (session.run.srp.sessionKey.empty()) return kExecutionStateErr;
  Bytes request;
  AP_RETURN_IF_ERROR(ReadEncrypted(exchange.input, session.run.key, "PS-Msg05", 1, request));

  std::optional<Dictionary> requestedACL;
  AP_RETURN_IF_ERROR(ReadOptionalDictionary(request, kTLVType_ACL, requestedACL));
  if (requestedACL && !Grants(session.acl, *requestedACL)) {
    AP_LOG(exchange.log(), kLogLevelNotice, "### Pair-setup server requested ACL not allowed: %#m, %@\n",
           kPermissionErr, requestedACL);
    return AppendErrorReply(exchange.reply, kPermissionErr, kM6);
  }
  session.peerACL = requestedACL && !requestedACL->empty() ? requestedACL : std::nullopt;

  PublicKey peerKey{};
  if (const OSStatus status = ReadIntroduction(session, Signer::kController, request, peerKey)) {
    if (status != kAuthenticationErr) return status;
    AP_LOG(exchange.log(), kLogLevelNotice, "### Pair-setup server bad signature: %#m\n", status);
    return RefuseAndReset(exchange, status, kM6);
  }
  if (const OSStatus status = PairingSessionSavePeer(session, session.peerIdentifier, peerKey)) {
    AP_LOG(exchange.log(), kLogLevelWarning, "### Pair-setup server save peer failed: %#m\n", status);
    return AppendErrorReply(exchange.reply, status, kM6);
  }

  session.run.state = kM6;
  Bytes response;
  AP_RETURN_IF_ERROR(WriteIntroduction(session, Signer::kAccessory, response));
  AP_RETURN_IF_ERROR(AppendEncrypted(exchange.reply, session.run.key, "PS-Msg06", response));
  AP_RETURN_IF_ERROR(AppendItems(exchange.reply, {{kTLVType_State, kM6}}));
  TraceStep(exchange, "Pair-setup server M6 -- exchange response");
  return Finish(exchange, kPairSetupDone, "Pair-setup server done -- client authenticated");
}

// The controller.

// kAsyncNoErr if the owner has been asked.
OSStatus Prompt(PairingSession& session, PairingFlags extraFlags, int32_t delay) {
  if (!session.delegate.promptForSetupCode_f) return kNotPreparedErr;
  AP_RETURN_IF_ERROR(session.delegate.promptForSetupCode_f(session.flags | extraFlags, delay));
  return kAsyncNoErr;
}

OSStatus SendStart(const PairingExchange& exchange) {
  if (!exchange.input.empty()) return kParamErr;
  exchange.session.run.state = kM2;
  TraceStep(exchange, "Pair-setup client M1 -- start request");
  AP_RETURN_IF_ERROR(
      AppendItems(exchange.reply, {{kTLVType_Method, kTLVMethod_PairSetup}, {kTLVType_State, kM1}}));
  const PairingFlags flags = exchange.session.flags & kPairingFlags_RequestMask;
  return flags != 0 ? AppendItems(exchange.reply, {{kTLVType_Flags, flags}}) : kNoErr;
}

OSStatus SendVerify(const PairingExchange& exchange) {
  PairingRun& run = exchange.session.run;
  if (!exchange.session.setupCode) return kNotPreparedErr;
  if (run.srpServerKey.empty()) return kExecutionStateErr;
  Bytes clientKey;
  auto result =
      SRPClientCompute(kSRPParameters_3072_SHA512(), {kUserName, *exchange.session.setupCode, run.srpSalt},
                       run.srpServerKey, clientKey);
  if (!result) return kAuthenticationErr;
  run.srp = std::move(*result);
  run.srpServerKey.clear();
  run.srpSalt.clear();
  run.state = kM4;
  TraceStep(exchange, "Pair-setup  client M3 -- verify request");
  return AppendItems(
      exchange.reply,
      {{kTLVType_State, kM3}, {kTLVType_PublicKey, clientKey}, {kTLVType_Proof, run.srp.clientProof}});
}

OSStatus TakeStartResponse(const PairingExchange& exchange) {
  PairingSession& session = exchange.session;
  TraceStep(exchange, "Pair-setup client M2 -- start response");
  if (const OSStatus status = CheckErrorItem(exchange, "Pair-setup client M2")) {
    if (status != kBackoffErr) return status;
    uint64_t delay = 0;
    AP_RETURN_IF_ERROR(ReadInteger(exchange.input, kTLVType_RetryDelay, delay));
    if (delay > INT32_MAX) return kRangeErr;
    session.Reset();
    return Prompt(session, kPairingFlag_Throttle, static_cast<int32_t>(delay));
  }
  AP_RETURN_IF_ERROR(ReadAtLeast(exchange.input, kTLVType_Salt, kSaltSize, session.run.srpSalt));
  AP_RETURN_IF_ERROR(ReadAtLeast(exchange.input, kTLVType_PublicKey, 1, session.run.srpServerKey));
  session.run.state = kM3;
  if (!session.setupCode) {
    const OSStatus status = Prompt(session, session.setupCodeFailed ? kPairingFlag_Incorrect : 0, kNoDelay);
    if (status != kAsyncNoErr || !session.setupCode) return status;
  }
  return SendVerify(exchange);
}

OSStatus TakeVerifyResponse(const PairingExchange& exchange) {
  PairingSession& session = exchange.session;
  TraceStep(exchange, "Pair-setup client M4 -- verify response");
  if (uint8_t code = 0; ReadByte(exchange.input, kTLVType_Error, code) == kNoErr &&
                        PairingStatusFromError(code) == kAuthenticationErr) {
    AP_LOG(exchange.log(), kLogLevelNotice, "### Pair-setup client wrong setup code\n");
    session.Reset();
    session.setupCode.reset();
    session.setupCodeFailed = true;
    return Prompt(session, kPairingFlag_Incorrect, kNoDelay);
  }
  AP_RETURN_IF_ERROR(CheckErrorItem(exchange, "Pair-setup client M4"));
  Bytes proof;
  AP_RETURN_IF_ERROR(TLV8CopyCoalesced(exchange.input, kTLVType_Proof, proof));
  if (!ConstantTimeEqual(proof, session.run.srp.serverProof)) return kAuthenticationErr;
  DeriveMessageKey(session.run);
  if (session.flags & kPairingFlag_Transient)
    return Finish(exchange, kPairSetupDone, "Pair-setup transient client done -- server authenticated");

  session.run.state = kM5;
  Bytes request;
  AP_RETURN_IF_ERROR(WriteIntroduction(session, Signer::kController, request));
  AP_RETURN_IF_ERROR(AppendEncrypted(exchange.reply, session.run.key, "PS-Msg05", request));
  session.run.state = kM6;
  TraceStep(exchange, "Pair-setup client M5 -- exchange request");
  return AppendItems(exchange.reply, {{kTLVType_State, kM5}});
}

OSStatus TakeExchangeResponse(const PairingExchange& exchange) {
  PairingSession& session = exchange.session;
  TraceStep(exchange, "Pair-setup client M6 -- exchange response");
  AP_RETURN_IF_ERROR(CheckErrorItem(exchange, "Pair-setup client M6"));
  Bytes response;
  PublicKey peerKey{};
  AP_RETURN_IF_ERROR(ReadEncrypted(exchange.input, session.run.key, "PS-Msg06", 1, response));
  AP_RETURN_IF_ERROR(ReadIntroduction(session, Signer::kAccessory, response, peerKey));
  AP_RETURN_IF_ERROR(PairingSessionSavePeer(session, session.peerIdentifier, peerKey));
  session.setupCode.reset();
  session.setupCodeFailed = false;
  return Finish(exchange, kPairSetupDone, "Pair-setup client done -- server authenticated");
}

}  // namespace

OSStatus PairSetupServerExchange(const PairingExchange& exchange) {
  switch (exchange.session.run.state) {
    case kM1:
      return AnswerStart(exchange);
    case kM3:
      return AnswerVerify(exchange);
    case kM5:
      return AnswerExchange(exchange);
    default:
      return BadState(exchange, "Pair-setup server");
  }
}

OSStatus PairSetupClientExchange(const PairingExchange& exchange) {
  switch (exchange.session.run.state) {
    case kM1:
      return SendStart(exchange);
    case kM2:
      return TakeStartResponse(exchange);
    case kM3:
      return exchange.input.empty() ? SendVerify(exchange) : kParamErr;
    case kM4:
      return TakeVerifyResponse(exchange);
    case kM6:
      return TakeExchangeResponse(exchange);
    default:
      return BadState(exchange, "Pair-setup client");
  }
}

}  // namespace airplay
