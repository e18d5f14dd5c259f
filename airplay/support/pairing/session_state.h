#pragma once

#include "airplay/support/crypto/srp.h"
#include "airplay/support/pairing/fragmenter.h"
#include "airplay/support/pairing/pairing_session.h"
#include "airplay/support/pairing/shared_state.h"

namespace airplay {

// The insides of a session, for the protocols in this directory.

extern LogCategory gLogCategory_Pairing;

// The state is the number of the message that is expected or being made; a protocol is done one past its
// last.
enum PairingState : uint8_t {
  kPairingStateNone,
  kM1,
  kM2,
  kM3,
  kM4,
  kM5,
  kM6,
  kPairSetupDone,
  kPairVerifyDone = kM5,
  kPairShortDone = kM3
};

// What a reset forgets.
struct PairingRun {
  uint8_t state = kPairingStateNone;
  SecretKey key;  // Of the encrypted items.

  SecretKey ourCurveSK;
  PublicKey ourCurvePK{};
  PublicKey peerCurvePK{};
  SecretKey sharedSecret;

  std::unique_ptr<SRPServer> srpServer;
  Bytes srpServerKey;
  Bytes srpSalt;
  SRPResult srp;
};

struct PairingSession : std::enable_shared_from_this<PairingSession> {
  ~PairingSession();

  void Reset() {
    run = {};
    fragmenter.Reset();
  }

  LogCategory* ucat = &gLogCategory_Pairing;
  PairingSharedState* shared = nullptr;
  PairingDelegate delegate;
  PairingSessionType type = kPairingSessionType_None;
  PairingFlags flags = 0;
  PairingRun run;
  PairingFragmenter fragmenter;

  std::string identifier;
  std::optional<Dictionary> acl;
  std::optional<Bytes> ourExtraData;
  std::optional<Dictionary> selfInfoAdditional;
  Dictionary properties;
  PairingKeychainInfo keychainInfo;

  std::string peerIdentifier;
  std::optional<Dictionary> peerACL;
  std::optional<Bytes> peerExtraData;
  std::optional<Dictionary> peerInfo;
  std::optional<Dictionary> peerInfoAdditional;

  std::optional<SecretBytes> setupCode;
  bool setupCodeFailed = false;
  bool showingSetupCode = false;
  PairingFlags requestFlags = 0;
  uint8_t requestMethod = 0;

  std::optional<Bytes> resumeData;
  uint64_t resumeMaxTicks = 48 * 3600 * kUpTicksPerSecond;
  uint64_t resumeSessionID = 0;

  SerialQueueRef dispatchQueue;
  PairingEventHandler eventHandler;
  PairingAddPairingHandler addPairingHandler;
  PairingRemovePairingHandler removePairingHandler;
  PairingListPairingsHandler listPairingsHandler;
  PairingCreateSignatureHandler createSignatureHandler;  // Kept for the owner; no protocol here calls it.
};

}  // namespace airplay
