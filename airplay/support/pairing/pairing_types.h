#pragma once

#include <functional>

#include "airplay/support/base/status.h"
#include "airplay/support/crypto/curve25519.h"
#include "airplay/support/value/value.h"

namespace airplay {

enum PairingSessionType : uint32_t {
  kPairingSessionType_None = 0,  // Only reaches identity and peers.
  kPairingSessionType_SetupClient = 1,
  kPairingSessionType_SetupServer = 2,
  kPairingSessionType_VerifyClient = 3,
  kPairingSessionType_VerifyServer = 4,
  kPairingSessionType_ResumeClient = 5,
  kPairingSessionType_ResumeServer = 6,
  kPairingSessionType_AddPairingClient = 9,
  kPairingSessionType_AddPairingServer = 10,
  kPairingSessionType_RemovePairingClient = 11,
  kPairingSessionType_RemovePairingServer = 12,
  kPairingSessionType_ListPairingsClient = 13,
  kPairingSessionType_ListPairingsServer = 14,
};

// "PairSetupServer" and so on; "?" for a number that is no type.
std::string_view PairingSessionTypeToString(PairingSessionType type);

using PairingFlags = uint32_t;
constexpr PairingFlags kPairingFlag_Resume = 0x00000002;     // Keep a resume entry after pair-verify.
constexpr PairingFlags kPairingFlag_Transient = 0x00000010;  // Pair-setup stops after M4 and stores nothing.
constexpr PairingFlags kPairingFlag_Incorrect = 0x00010000;  // In prompts: the last code was wrong.
constexpr PairingFlags kPairingFlag_Throttle = 0x00020000;   // In prompts: the accessory asks us to wait.
constexpr PairingFlags kPairingFlag_ResumePerIdentity = 0x00800000;
constexpr PairingFlags kPairingFlags_RequestMask = 0x0770FF00;  // What travels in pair-setup M1.

constexpr uint64_t kPairingPermission_Admin = 0x1;
constexpr std::string_view kPairingACL_Admin = "com.apple.admin";

// The keys of a peer record.
constexpr std::string_view kPairingKey_Identifier = "identifier";
constexpr std::string_view kPairingKey_PublicKey = "pk";
constexpr std::string_view kPairingKey_Permissions = "permissions";
constexpr std::string_view kPairingKey_Info = "info";

// The owner's part in a pairing; all optional. Without the three storage hooks the keychain serves.
struct PairingDelegate {
  // Of `code`, 63 bytes are used.
  std::function<OSStatus(PairingFlags flags, std::string& code)> showSetupCode_f;
  std::function<void()> hideSetupCode_f;

  // Sets the code, at once or later; in that case the owner runs the exchange again with no input.
  std::function<OSStatus(PairingFlags flags, int32_t delaySeconds)> promptForSetupCode_f;

  // A null output is not wanted.
  std::function<OSStatus(bool allowCreate, std::string* identifier, PublicKey* publicKey,
                         SecretKey* secretKey)>
      copyIdentity_f;
  std::function<OSStatus(std::string_view identifier, PublicKey& publicKey, uint64_t& permissions)>
      findPeer_f;
  std::function<OSStatus(std::string_view identifier, const PublicKey& publicKey)> savePeer_f;

  std::function<OSStatus(std::string_view peerIdentifier, ByteView request, Bytes& response)> resumeRequest_f;
  std::function<OSStatus(ByteView response)> resumeResponse_f;
};

enum PairingEvent : uint32_t { kPairingEvent_Invalidated = 1 };

using PairingEventHandler = std::function<void(PairingEvent event)>;
using PairingAddPairingHandler = std::function<OSStatus(const Dictionary& peer)>;
using PairingRemovePairingHandler = std::function<OSStatus(const Dictionary& peer)>;
using PairingListPairingsHandler = std::function<std::optional<Array>(OSStatus* err)>;
using PairingCreateSignatureHandler = std::function<std::optional<Bytes>(ByteView challenge, OSStatus* err)>;

// Where the keychain keeps identity and peers. In PairingSessionSetKeychainInfo, what is unset stays as it
// was.
struct PairingKeychainInfo {
  std::optional<std::string> accessGroup;  // Empty for none.
  uint32_t identityType = 0;
  std::optional<std::string> identityLabel;
  std::optional<std::string> identityDesc;
  uint32_t peerType = 0;
  std::optional<std::string> peerLabel;
  std::optional<std::string> peerDesc;
  uint32_t flags = 0;
};

constexpr uint32_t kPairingKeychainFlag_SyncIdentity = 0x1;
constexpr uint32_t kPairingKeychainFlag_SyncPeers = 0x2;
constexpr uint32_t kPairingKeychainFlag_PeersWhenUnlocked = 0x8;

}  // namespace airplay
