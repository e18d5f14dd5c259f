#pragma once

#include "airplay/support/pairing/session_state.h"

namespace airplay {

// One whole message in, and the reply, if any, out.
struct PairingExchange {
  PairingSession& session;
  ByteView input;
  Bytes& reply;
  bool& done;

  LogCategory& log() const { return *session.ucat; }
};

// The protocols. Each is called once the state item has been checked.
OSStatus PairSetupServerExchange(const PairingExchange& exchange);
OSStatus PairSetupClientExchange(const PairingExchange& exchange);
OSStatus PairVerifyServerExchange(const PairingExchange& exchange);
OSStatus PairVerifyClientExchange(const PairingExchange& exchange);
OSStatus PairResumeServerExchange(const PairingExchange& exchange);
OSStatus PairResumeClientExchange(const PairingExchange& exchange);
OSStatus AdminServerExchange(const PairingExchange& exchange);
OSStatus AdminClientExchange(const PairingExchange& exchange);

// Logs a message that was sent or received, or the end of a protocol.
void TraceStep(const PairingExchange& exchange, std::string_view text);
OSStatus Finish(const PairingExchange& exchange, PairingState finalState, std::string_view text);

// The status of the input's error item, logged under `messageName`; 0 if there is none.
OSStatus CheckErrorItem(const PairingExchange& exchange, std::string_view messageName);

// Logs that `role` has no step for the present state, and gives kStateErr.
OSStatus BadState(const PairingExchange& exchange, std::string_view role);

// Answers with an error item and starts over. The exchange itself succeeds.
OSStatus RefuseAndReset(const PairingExchange& exchange, OSStatus status, PairingState replyState);

// Our long-term identity.
struct PairingIdentity {
  std::string identifier;
  PublicKey publicKey{};
  SecretKey secretKey;
};

// kIDErr if its identifier is empty.
OSStatus GetIdentity(PairingSession& session, bool allowCreate, PairingIdentity& identity);

// Shared by pair-verify and pair-resume.
OSStatus MakeEphemeralKeyPair(PairingRun& run);
uint64_t DeriveSessionID(ByteView secret, std::string_view salt, std::string_view info);
void SaveResumeState(PairingSession& session);

// The keychain's form of PairingSessionSavePeer, with permissions.
OSStatus _PairingSessionSavePeerKeychain(PairingSession& session, std::string_view identifier,
                                         ByteView publicKey, uint64_t permissions);

}  // namespace airplay
