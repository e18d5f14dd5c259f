#pragma once

#include "airplay/support/base/serial_queue.h"
#include "airplay/support/log/log.h"
#include "airplay/support/pairing/pairing_types.h"

namespace airplay {

// One run of one pairing protocol in one role. It has no lock: its owner calls it from one queue at a time.
struct PairingSession;
using PairingSessionRef = std::shared_ptr<PairingSession>;

struct PairingSharedState;

PairingSessionRef PairingSessionCreate(PairingDelegate delegate, PairingSessionType type);
constexpr CFTypeID PairingSessionGetTypeID() { return CFTypeID::kPairingSession; }

// Feeds in the peer's last message (none to start a client) and gives the message to send back, if any.
// A refusal that the protocol knows is a success whose output carries an error item. kAsyncNoErr means that
// the session waits for a setup code; after any other failure the protocol starts again.
OSStatus PairingSessionExchange(PairingSession& session, ByteView input, Bytes& output, bool& done);

// Fills `key` by HKDF-SHA-512 from the secret of a finished pair-setup, pair-verify or pair-resume.
OSStatus PairingSessionDeriveKey(const PairingSession& session, std::string_view salt, std::string_view info,
                                 MutableByteView key);

void PairingSessionSetLogging(PairingSession& session, LogCategory& category);
void PairingSessionSetFlags(PairingSession& session, PairingFlags flags);
void PairingSessionSetIdentifier(PairingSession& session, std::string_view identifier);
void PairingSessionSetSetupCode(PairingSession& session, std::optional<std::string_view> code);

// What this side grants in pair-setup, or requires in pair-verify.
void PairingSessionSetACL(PairingSession& session, std::optional<Dictionary> acl);
void PairingSessionSetKeychainInfo(PairingSession& session, const PairingKeychainInfo& info);
void PairingSessionSetAdditionalPeerInfo(PairingSession& session, std::optional<Dictionary> info);
void PairingSessionSetAdditionalSelfInfo(PairingSession& session, std::optional<Dictionary> info);
void PairingSessionSetExtraData(PairingSession& session, std::optional<Bytes> data);
void PairingSessionSetProperty(PairingSession& session, const Value& key, std::optional<Value> value);

// Longer messages travel in fragments.
OSStatus PairingSessionSetMTU(PairingSession& session, size_t mtu);

// Each gives kNotFoundErr while there is none.
std::optional<Bytes> PairingSessionCopyExtraData(const PairingSession& session, OSStatus* err = nullptr);
std::optional<Dictionary> PairingSessionCopyPeerInfo(const PairingSession& session, OSStatus* err = nullptr);
std::optional<std::string> PairingSessionCopyPeerIdentifier(const PairingSession& session,
                                                            OSStatus* err = nullptr);
std::optional<Value> PairingSessionCopyProperty(const PairingSession& session, const Value& key,
                                                OSStatus* err = nullptr);

// Replaces the process-wide throttle, resume cache and keychain, for tests. `state` outlives the session.
void PairingSessionSetSharedState(PairingSession& session, PairingSharedState& state);

// These two act on the shared state, so on every session.
void PairingSessionSetMaxTries(PairingSession& session, uint32_t count);
void PairingSessionSetMaxResumeSessions(PairingSession& session, size_t count);

OSStatus PairingSessionGetResumeInfo(const PairingSession& session, uint64_t& sessionID);
void PairingSessionSetResumeInfo(PairingSession& session, uint64_t sessionID, ByteView request);
void PairingSessionSetResumeTTL(PairingSession& session, uint64_t seconds);

void PairingSessionSetDispatchQueue(PairingSession& session, SerialQueueRef queue);
void PairingSessionSetEventHandler(PairingSession& session, PairingEventHandler handler);
void PairingSessionSetAddPairingHandler(PairingSession& session, PairingAddPairingHandler handler);
void PairingSessionSetRemovePairingHandler(PairingSession& session, PairingRemovePairingHandler handler);
void PairingSessionSetListPairingsHandler(PairingSession& session, PairingListPairingsHandler handler);
void PairingSessionSetCreateSignatureHandler(PairingSession& session, PairingCreateSignatureHandler handler);

// Tells the event handler, once, on the dispatch queue. Nothing happens without a queue.
void PairingSessionInvalidate(PairingSession& session);

// Identity and peers, through the delegate if it has the hook, else in the keychain. Null outputs are not
// wanted.
OSStatus PairingSessionCopyIdentity(PairingSession& session, bool allowCreate, std::string* identifier,
                                    PublicKey* publicKey, SecretKey* secretKey);
OSStatus PairingSessionFindPeer(PairingSession& session, std::string_view identifier, PublicKey& publicKey);
OSStatus PairingSessionFindPeerEx(PairingSession& session, std::string_view identifier, PublicKey& publicKey,
                                  std::optional<Dictionary>* acl);
OSStatus PairingSessionSavePeer(PairingSession& session, std::string_view identifier,
                                const PublicKey& publicKey);

// These always use the keychain. Deleting an empty identifier deletes every peer.
OSStatus PairingSessionDeleteIdentity(PairingSession& session);
OSStatus PairingSessionDeletePeer(PairingSession& session, std::string_view identifier);
std::optional<Array> PairingSessionCopyPeers(PairingSession& session, OSStatus* err = nullptr);
std::optional<Dictionary> PairingSessionCopyPeer(PairingSession& session, std::string_view identifier,
                                                 OSStatus* err = nullptr);
OSStatus PairingSessionUpdatePeerInfo(PairingSession& session, std::string_view identifier,
                                      const Dictionary& info);

}  // namespace airplay
