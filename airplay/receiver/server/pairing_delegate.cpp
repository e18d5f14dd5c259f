/*
 * Connects pairing sessions to the shared key store on behalf of one server. CreatePairingSession
 * binds the server into a set of callbacks, and the session calls these when it needs its
 * identity, looks up or saves a peer, changes the list of pairings or wants a signature. Each
 * callback passes the server on to the store and turns the store's result into an OSStatus.
 * Finding and saving use the group chosen for the session, while the pairing handlers work on the
 * fixed HomeKit group.
 */
#include "airplay/receiver/server/pairing_delegate.h"

#include <algorithm>
#include <functional>

#include "airplay/receiver/log_categories.h"
#include "airplay/support/store/shared_key_store.h"
#include "airplay/support/value/containers.h"

namespace airplay {
namespace {

using Server = SharedKeyStoreServer;

constexpr auto kHomeKit = kSharedKeyStoreAccessGroup_HomeKit;

// A store result that is not listed becomes kUnknownErr, so a new failure code can't pass for
// success.
OSStatus ToStatus(SharedKeyStoreResult result) {
  switch (result) {
    case kSharedKeyStore_OK:
      return kNoErr;
    case kSharedKeyStore_NotFound:
      return kNotFoundErr;
    case kSharedKeyStore_BadArgument:
      return kParamErr;
    case kSharedKeyStore_InternalError:
      return kInternalErr;
    case kSharedKeyStore_OutOfMemory:
      return kNoMemoryErr;
    default:
      return kUnknownErr;
  }
}

OSStatus AirPlayReceiverPairingDelegateFindPeer(Server* server, SharedKeyStoreAccessGroup group,
                                                std::string_view identifier, PublicKey& publicKey,
                                                uint64_t& permissions) {
  return ToStatus(SharedKeyStore_FindPeer2(group, identifier, &publicKey, &permissions, server));
}

// Saves the peer with permissions 0. AirPlayReceiverPairingDelegateAddPairing is the one that
// stores permissions given by the caller.
OSStatus AirPlayReceiverPairingDelegateSavePeer(Server* server, SharedKeyStoreAccessGroup group,
                                                std::string_view identifier, const PublicKey& publicKey) {
  return ToStatus(SharedKeyStore_SavePeer2(group, identifier, publicKey, 0, server));
}

OSStatus AirPlayReceiverPairingDelegateAddPairing(Server* server, const Dictionary& peer) {
  OSStatus err = kNoErr;
  // The status is checked after every lookup, before its result is used: the identifier is
  // optional and is dereferenced further down.
  const auto identifier = CFDictionaryCopyCString(peer, kPairingKey_Identifier, &err);
  AP_RETURN_IF_ERROR(err);
  const ByteView key = CFDictionaryGetData(peer, kPairingKey_PublicKey, &err);
  AP_RETURN_IF_ERROR(err);
  const auto permissions = static_cast<uint64_t>(CFDictionaryGetInt64(peer, kPairingKey_Permissions, &err));
  AP_RETURN_IF_ERROR(err);

  PublicKey publicKey;
  // The copy below writes as many bytes as the sender gave, so a key of another length has to be
  // turned down first or it would overrun or half fill the array.
  if (key.size() != publicKey.size()) return kSizeErr;
  std::copy(key.begin(), key.end(), publicKey.begin());
  return ToStatus(SharedKeyStore_SavePeer2(kHomeKit, *identifier, publicKey, permissions, server));
}

OSStatus AirPlayReceiverPairingDelegateRemoveHomeKitPairing(Server* server, const Dictionary& peer) {
  OSStatus err = kNoErr;
  const auto identifier = CFDictionaryCopyCString(peer, kPairingKey_Identifier, &err);
  // The identifier is dereferenced only when the lookup succeeded.
  return err ? err : ToStatus(SharedKeyStore_RemovePeer2(kHomeKit, *identifier, server));
}

std::optional<Array> AirPlayReceiverPairingDelegateCopyHomeKitPairingsList(Server* server, OSStatus* err) {
  SetStatus(err, kNoErr);
  return SharedKeyStore_CopyPeerList3(kHomeKit, server);
}

std::optional<Bytes> AirPlayReceiverPairingDelegateCreateSignatureHandler(Server* server, ByteView challenge,
                                                                          OSStatus* err) {
  Signature signature{};
  const OSStatus status = ToStatus(SharedKeyStore_SignBytes2(false, challenge, signature, server));
  SetStatus(err, status);
  // The signature buffer is handed on only after success. On failure the caller gets no bytes, and
  // the reason is in err.
  if (status) return std::nullopt;
  return ToBytes(signature);
}

}  // namespace

OSStatus AirPlayReceiverPairingDelegateCopyIdentity(Server& server, bool allowCreate, std::string* identifier,
                                                    PublicKey* publicKey, SecretKey* secretKey) {
  return ToStatus(SharedKeyStore_CopyIdentity2(allowCreate, identifier, publicKey, secretKey, &server));
}

PairingSessionRef CreatePairingSession(Server& server, PairingSessionType type,
                                       SharedKeyStoreAccessGroup group) {
  using std::bind_front;
  // std::ref is needed because bind_front stores copies of its arguments, and the identity
  // callback takes the server by reference. The other callbacks take a pointer, which can be
  // copied as it is. Arguments bound here come first, and the session supplies the rest.
  PairingSessionRef session = PairingSessionCreate(
      {.copyIdentity_f = bind_front(AirPlayReceiverPairingDelegateCopyIdentity, std::ref(server)),
       .findPeer_f = bind_front(AirPlayReceiverPairingDelegateFindPeer, &server, group),
       .savePeer_f = bind_front(AirPlayReceiverPairingDelegateSavePeer, &server, group)},
      type);
  PairingSessionSetLogging(*session, gServerLog);
  PairingSessionSetAddPairingHandler(*session, bind_front(AirPlayReceiverPairingDelegateAddPairing, &server));
  PairingSessionSetRemovePairingHandler(
      *session, bind_front(AirPlayReceiverPairingDelegateRemoveHomeKitPairing, &server));
  PairingSessionSetListPairingsHandler(
      *session, bind_front(AirPlayReceiverPairingDelegateCopyHomeKitPairingsList, &server));
  PairingSessionSetCreateSignatureHandler(
      *session, bind_front(AirPlayReceiverPairingDelegateCreateSignatureHandler, &server));
  return session;
}

}  // namespace airplay
