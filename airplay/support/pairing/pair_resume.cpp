#include "airplay/support/crypto/random.h"
#include "airplay/support/pairing/protocol.h"

namespace airplay {
namespace {

constexpr std::string_view kRequestInfo = "Pair-Resume-Request-Info";
constexpr std::string_view kResponseInfo = "Pair-Resume-Response-Info";

// A key bound to the controller's ephemeral key and the current session id.
SecretKey ResumeKey(const PairingSession& session, const PublicKey& controllerKey, std::string_view info) {
  Bytes salt = ToBytes(controllerKey);
  orvik::ByteWriter::Appending(salt).Little<uint64_t>(session.resumeSessionID);
  return DeriveKey(session.run.sharedSecret, AsText(salt), info);
}

OSStatus LoadResumeState(PairingSession& session) {
  PairingResumeState entry;
  AP_RETURN_IF_ERROR(
      session.shared->resumeCache.Find(session.resumeSessionID, session.shared->clock(), entry));
  session.peerIdentifier = entry.peerIdentifier;
  session.run.sharedSecret = entry.sharedSecret;
  return kNoErr;
}

OSStatus CheckMethod(ByteView message) {
  uint8_t method = 0;
  AP_RETURN_IF_ERROR(ReadByte(message, kTLVType_Method, method));
  return method == kTLVMethod_PairResume ? kNoErr : kCommandErr;
}

OSStatus FinishResume(const PairingExchange& exchange, const PublicKey& controllerKey,
                      std::string_view text) {
  exchange.session.run.sharedSecret =
      ResumeKey(exchange.session, controllerKey, "Pair-Resume-Shared-Secret-Info");
  SaveResumeState(exchange.session);
  return Finish(exchange, kPairShortDone, text);
}

OSStatus SendRequest(const PairingExchange& exchange) {
  PairingSession& session = exchange.session;
  if (!exchange.input.empty()) return kParamErr;
  if (!session.resumeData) return kNotPreparedErr;
  if (LoadResumeState(session) != kNoErr) return kLookErr;
  AP_RETURN_IF_ERROR(MakeEphemeralKeyPair(session.run));
  const PublicKey& ourKey = session.run.ourCurvePK;
  AP_RETURN_IF_ERROR(AppendItems(exchange.reply, {{kTLVType_State, kM1},
                                                  {kTLVType_Method, kTLVMethod_PairResume},
                                                  {kTLVType_SessionID, session.resumeSessionID}}));
  AP_RETURN_IF_ERROR(AppendEncrypted(exchange.reply, ResumeKey(session, ourKey, kRequestInfo), "PR-Msg01",
                                     *session.resumeData));
  session.run.state = kM2;
  return AppendItems(exchange.reply, {{kTLVType_PublicKey, ourKey}});
}

OSStatus TakeResponse(const PairingExchange& exchange) {
  PairingSession& session = exchange.session;
  if (const OSStatus status = CheckMethod(exchange.input)) {
    AP_LOG(exchange.log(), kLogLevelTrace,
           "Pair-resume client M2 for ID %llu failed %#m...doing pair-verify\n", session.resumeSessionID,
           status);
    session.type = kPairingSessionType_VerifyClient;
    return PairVerifyClientExchange(exchange);
  }
  Bytes response;
  AP_RETURN_IF_ERROR(ReadInteger(exchange.input, kTLVType_SessionID, session.resumeSessionID));
  AP_RETURN_IF_ERROR(ReadEncrypted(exchange.input, ResumeKey(session, session.run.ourCurvePK, kResponseInfo),
                                   "PR-Msg02", 0, response));
  if (session.delegate.resumeResponse_f) AP_RETURN_IF_ERROR(session.delegate.resumeResponse_f(response));
  return FinishResume(exchange, session.run.ourCurvePK, "Pair-resume client done");
}

}  // namespace

OSStatus PairResumeClientExchange(const PairingExchange& exchange) {
  switch (exchange.session.run.state) {
    case kM1:
      return SendRequest(exchange);
    case kM2:
      return TakeResponse(exchange);
    default:
      return BadState(exchange, "Pair-resume client");
  }
}

OSStatus PairResumeServerExchange(const PairingExchange& exchange) {
  PairingSession& session = exchange.session;
  if (session.run.state != kM1) return BadState(exchange, "Pair-resume server");
  if (CheckMethod(exchange.input) != kNoErr) return kCommandErr;
  AP_RETURN_IF_ERROR(ReadInteger(exchange.input, kTLVType_SessionID, session.resumeSessionID));
  if (const OSStatus status = LoadResumeState(session)) {
    AP_LOG(exchange.log(), kLogLevelTrace,
           "Pair-resume server M1 for ID %llu failed %#m...doing pair-verify\n", session.resumeSessionID,
           status);
    session.type = kPairingSessionType_VerifyServer;
    return PairVerifyServerExchange(exchange);
  }

  PublicKey& controllerKey = session.run.peerCurvePK;
  Bytes request, response;
  AP_RETURN_IF_ERROR(ReadExactly(exchange.input, kTLVType_PublicKey, controllerKey));
  AP_RETURN_IF_ERROR(
      ReadEncrypted(exchange.input, ResumeKey(session, controllerKey, kRequestInfo), "PR-Msg01", 0, request));

  session.shared->resumeCache.Remove(session.resumeSessionID);  // An id is good for one resume.
  Secret<8> seed;
  AP_RETURN_IF_ERROR(RandomBytes(seed));
  session.resumeSessionID = DeriveSessionID(seed, "Pair-Resume-SessionID-Salt", "Pair-Resume-SessionID-Info");
  if (session.delegate.resumeRequest_f)
    AP_RETURN_IF_ERROR(session.delegate.resumeRequest_f(session.peerIdentifier, request, response));

  AP_RETURN_IF_ERROR(AppendItems(exchange.reply, {{kTLVType_State, kM2},
                                                  {kTLVType_Method, kTLVMethod_PairResume},
                                                  {kTLVType_SessionID, session.resumeSessionID}}));
  AP_RETURN_IF_ERROR(AppendEncrypted(exchange.reply, ResumeKey(session, controllerKey, kResponseInfo),
                                     "PR-Msg02", response));
  return FinishResume(exchange, controllerKey, "Pair-resume server done");
}

}  // namespace airplay
