#include "airplay/support/pairing/pairing_session.h"

#include <algorithm>
#include <utility>

#include "airplay/support/base/status_or.h"
#include "airplay/support/pairing/protocol.h"
#include "airplay/support/value/containers.h"

namespace airplay {

constinit LogCategory gLogCategory_Pairing{"Pairing", "Pairing"};

namespace {

// One protocol in one role.
struct Role {
  PairingSessionType type;
  std::string_view typeName;
  std::string_view logName;
  OSStatus (*exchange)(const PairingExchange&);

  bool IsServer() const { return type % 2 == 0; }
};

constexpr Role kRoles[] = {
    {kPairingSessionType_SetupClient, "PairSetupClient", "Pair-setup client", PairSetupClientExchange},
    {kPairingSessionType_SetupServer, "PairSetupServer", "Pair-setup server", PairSetupServerExchange},
    {kPairingSessionType_VerifyClient, "PairVerifyClient", "Pair-verify client", PairVerifyClientExchange},
    {kPairingSessionType_VerifyServer, "PairVerifyServer", "Pair-verify server", PairVerifyServerExchange},
    {kPairingSessionType_ResumeClient, "PairResumeClient", "Pair-resume client", PairResumeClientExchange},
    {kPairingSessionType_ResumeServer, "PairResumeServer", "Pair-resume server", PairResumeServerExchange},
    {kPairingSessionType_AddPairingClient, "AddPairingClient", "AdminPairing client", AdminClientExchange},
    {kPairingSessionType_AddPairingServer, "AddPairingServer", "AdminPairing server", AdminServerExchange},
    {kPairingSessionType_RemovePairingClient, "RemovePairingClient", "AdminPairing client",
     AdminClientExchange},
    {kPairingSessionType_RemovePairingServer, "RemovePairingServer", "AdminPairing server",
     AdminServerExchange},
    {kPairingSessionType_ListPairingsClient, "ListPairingsClient", "AdminPairing client",
     AdminClientExchange},
    {kPairingSessionType_ListPairingsServer, "ListPairingsServer", "AdminPairing server",
     AdminServerExchange},
};

const Role* FindRole(PairingSessionType type) {
  const Role* role = std::ranges::find(kRoles, type, &Role::type);
  return role == std::end(kRoles) ? nullptr : role;
}

// A client may be run without input; a server starts over whenever it gets an M1.
OSStatus CheckStateItem(PairingSession& session, const Role& role, ByteView input) {
  if (session.run.state == kPairingStateNone) session.run.state = kM1;
  if (!role.IsServer() && input.empty()) return kNoErr;
  uint8_t state = 0;
  AP_RETURN_IF_ERROR(ReadByte(input, kTLVType_State, state));
  if (role.IsServer() && state == kM1) {
    session.Reset();
    session.run.state = kM1;
  }
  return state == session.run.state ? kNoErr : kStateErr;
}

OSStatus Exchange(PairingSession& session, ByteView input, Bytes& reply, bool& done) {
  std::optional<Bytes> message;
  AP_RETURN_IF_ERROR(session.fragmenter.Receive(input, message, reply, done));
  if (!message) return kNoErr;

  const Role* role = FindRole(session.type);
  if (!role) {
    AP_LOG(*session.ucat, kLogLevelWarning, "### Bad pair type: %d\n", session.type);
    return kStateErr;
  }
  OSStatus status = CheckStateItem(session, *role, *message);
  if (status == kNoErr) status = role->exchange({session, *message, reply, done});
  if (status == kNoErr) return session.fragmenter.Send(reply, done);
  if (status != kAsyncNoErr)
    AP_LOG(*session.ucat, kLogLevelNotice, "### %s state %d failed: %#m\n", role->logName, session.run.state,
           status);
  return status;
}

// For pair-verify and pair-resume: kStateErr until done. kUnsupportedErr for every other protocol.
OSStatus CheckSharedSecretReady(const PairingSession& session) {
  switch (session.type) {
    case kPairingSessionType_VerifyClient:
    case kPairingSessionType_VerifyServer:
      return session.run.state == kPairVerifyDone ? kNoErr : kStateErr;
    case kPairingSessionType_ResumeClient:
    case kPairingSessionType_ResumeServer:
      return session.run.state == kPairShortDone ? kNoErr : kStateErr;
    default:
      return kUnsupportedErr;
  }
}

template <typename T>
std::optional<T> NotFoundIfNone(std::optional<T> value, OSStatus* err) {
  SetStatus(err, value ? kNoErr : kNotFoundErr);
  return value;
}

}  // namespace

std::string_view PairingSessionTypeToString(PairingSessionType type) {
  const Role* role = FindRole(type);
  return role ? role->typeName : type == kPairingSessionType_None ? "None" : "?";
}

PairingSession::~PairingSession() {
  if (showingSetupCode && delegate.hideSetupCode_f) delegate.hideSetupCode_f();
}

PairingSessionRef PairingSessionCreate(PairingDelegate delegate, PairingSessionType type) {
  static PairingSharedState processState;
  auto session = std::make_shared<PairingSession>();
  session->shared = &processState;
  session->delegate = std::move(delegate);
  session->type = type;
  session->keychainInfo = {"com.apple.pairing",  FourCharCode("prId"), "Pairing Identity", "Pairing Identity",
                           FourCharCode("prPe"), "Paired Peer",        "Paired Peer"};
  return session;
}

OSStatus PairingSessionExchange(PairingSession& session, ByteView input, Bytes& output, bool& done) {
  Bytes reply;
  bool finished = false;
  const OSStatus status = Exchange(session, input, reply, finished);
  if (status != kNoErr && status != kAsyncNoErr) session.Reset();
  output = status == kNoErr ? std::move(reply) : Bytes();
  done = status == kNoErr && finished;
  return status;
}

OSStatus PairingSessionDeriveKey(const PairingSession& session, std::string_view salt, std::string_view info,
                                 MutableByteView key) {
  const bool setup =
      session.type == kPairingSessionType_SetupClient || session.type == kPairingSessionType_SetupServer;
  AP_RETURN_IF_ERROR(!setup                                ? CheckSharedSecretReady(session)
                     : session.run.state == kPairSetupDone ? kNoErr
                                                           : kStateErr);
  HKDF_SHA512(setup ? ByteView(session.run.srp.sessionKey) : session.run.sharedSecret, AsBytes(salt),
              AsBytes(info), key);
  return kNoErr;
}

void PairingSessionSetLogging(PairingSession& session, LogCategory& category) { session.ucat = &category; }
void PairingSessionSetFlags(PairingSession& session, PairingFlags flags) { session.flags = flags; }
void PairingSessionSetIdentifier(PairingSession& session, std::string_view identifier) {
  session.identifier = identifier;
}
void PairingSessionSetACL(PairingSession& session, std::optional<Dictionary> acl) {
  session.acl = std::move(acl);
}
void PairingSessionSetAdditionalPeerInfo(PairingSession& session, std::optional<Dictionary> info) {
  session.peerInfoAdditional = std::move(info);
}
void PairingSessionSetAdditionalSelfInfo(PairingSession& session, std::optional<Dictionary> info) {
  session.selfInfoAdditional = std::move(info);
}
void PairingSessionSetExtraData(PairingSession& session, std::optional<Bytes> data) {
  session.ourExtraData = std::move(data);
}
OSStatus PairingSessionSetMTU(PairingSession& session, size_t mtu) { return session.fragmenter.SetMTU(mtu); }
void PairingSessionSetSharedState(PairingSession& session, PairingSharedState& state) {
  session.shared = &state;
}
void PairingSessionSetMaxTries(PairingSession& session, uint32_t count) {
  session.shared->throttle.SetMaxTries(count);
}
void PairingSessionSetMaxResumeSessions(PairingSession& session, size_t count) {
  session.shared->resumeCache.SetLimit(count);
}
void PairingSessionSetResumeTTL(PairingSession& session, uint64_t seconds) {
  session.resumeMaxTicks = SecondsToUpTicks(seconds);
}
void PairingSessionSetDispatchQueue(PairingSession& session, SerialQueueRef queue) {
  session.dispatchQueue = std::move(queue);
}
void PairingSessionSetEventHandler(PairingSession& session, PairingEventHandler handler) {
  session.eventHandler = std::move(handler);
}
void PairingSessionSetAddPairingHandler(PairingSession& session, PairingAddPairingHandler handler) {
  session.addPairingHandler = std::move(handler);
}
void PairingSessionSetRemovePairingHandler(PairingSession& session, PairingRemovePairingHandler handler) {
  session.removePairingHandler = std::move(handler);
}
void PairingSessionSetListPairingsHandler(PairingSession& session, PairingListPairingsHandler handler) {
  session.listPairingsHandler = std::move(handler);
}
void PairingSessionSetCreateSignatureHandler(PairingSession& session, PairingCreateSignatureHandler handler) {
  session.createSignatureHandler = std::move(handler);
}

void PairingSessionSetSetupCode(PairingSession& session, std::optional<std::string_view> code) {
  session.setupCode.reset();
  if (code) session.setupCode.emplace(code->begin(), code->end());
}

void PairingSessionSetKeychainInfo(PairingSession& session, const PairingKeychainInfo& info) {
  using Info = PairingKeychainInfo;
  for (const auto text :
       {&Info::accessGroup, &Info::identityLabel, &Info::identityDesc, &Info::peerLabel, &Info::peerDesc}) {
    if (info.*text) session.keychainInfo.*text = info.*text;
  }
  if (info.identityType != 0) session.keychainInfo.identityType = info.identityType;
  if (info.peerType != 0) session.keychainInfo.peerType = info.peerType;
  session.keychainInfo.flags = info.flags;
}

void PairingSessionSetProperty(PairingSession& session, const Value& key, std::optional<Value> value) {
  if (value) {
    session.properties.Set(key, std::move(*value));
  } else {
    session.properties.Remove(key);
  }
}

std::optional<Value> PairingSessionCopyProperty(const PairingSession& session, const Value& key,
                                                OSStatus* err) {
  return NotFoundIfNone(ValueView(session.properties.Find(key)).Copy(), err);
}

std::optional<Bytes> PairingSessionCopyExtraData(const PairingSession& session, OSStatus* err) {
  return NotFoundIfNone(session.peerExtraData, err);
}

std::optional<std::string> PairingSessionCopyPeerIdentifier(const PairingSession& session, OSStatus* err) {
  return NotFoundIfNone(session.peerIdentifier.empty() ? std::nullopt : std::optional(session.peerIdentifier),
                        err);
}

std::optional<Dictionary> PairingSessionCopyPeerInfo(const PairingSession& session, OSStatus* err) {
  if (!session.peerInfo && !session.peerInfoAdditional) return WithStatus(err, kNotFoundErr, std::nullopt);
  Dictionary info = session.peerInfo.value_or(Dictionary());
  if (session.peerInfoAdditional) CFDictionaryMergeDictionary(info, *session.peerInfoAdditional);
  info.Remove("altIRK");
  return WithStatus(err, kNoErr, std::move(info));
}

OSStatus PairingSessionGetResumeInfo(const PairingSession& session, uint64_t& sessionID) {
  if (CheckSharedSecretReady(session) != kNoErr) return kStateErr;
  sessionID = session.resumeSessionID;
  return kNoErr;
}

void PairingSessionSetResumeInfo(PairingSession& session, uint64_t sessionID, ByteView request) {
  session.resumeSessionID = sessionID;
  session.resumeData = ToBytes(request);
}

void PairingSessionInvalidate(PairingSession& session) {
  if (!session.dispatchQueue) return;
  session.dispatchQueue->Async([self = session.shared_from_this()] {
    if (const auto handler = std::exchange(self->eventHandler, nullptr)) handler(kPairingEvent_Invalidated);
  });
}

}  // namespace airplay
