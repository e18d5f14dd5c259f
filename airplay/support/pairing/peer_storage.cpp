#include "airplay/support/base/status_or.h"
#include "airplay/support/crypto/random.h"
#include "airplay/support/pairing/protocol.h"
#include "airplay/support/text/cursor.h"
#include "airplay/support/text/hex_text.h"
#include "airplay/support/text/uuid_text.h"
#include "airplay/support/value/binary_plist.h"
#include "airplay/support/value/containers.h"

namespace airplay {
namespace {

Dictionary AdminACL() { return {{kPairingACL_Admin, true}}; }

// An empty account matches every item of the type.
Dictionary MakeQuery(const PairingSession& session, uint32_t type, std::string_view account = {}) {
  Dictionary query{{kSecClass, kSecClassGenericPassword}, {kSecAttrType, type}};
  if (!session.keychainInfo.accessGroup->empty())
    query.Set(kSecAttrAccessGroup, *session.keychainInfo.accessGroup);
  if (!account.empty()) query.Set(kSecAttrAccount, account);
  return query;
}

Dictionary MatchingAll(Dictionary query) {
  query.Set(kSecMatchLimit, kSecMatchLimitAll);
  return query;
}

Dictionary MakeItem(Dictionary item, const std::string& label, const std::string& description,
                    std::string_view data, bool synchronizable) {
  item.Set(kSecAttrService, label);
  item.Set(kSecAttrLabel, label + ": " + CFDictionaryGetCString(item, kSecAttrAccount));
  item.Set(kSecAttrDescription, description);
  item.Set(kSecAttrAccessible, kSecAttrAccessibleAlways);
  if (synchronizable) item.Set(kSecAttrSynchronizable, true);
  item.Set(kSecValueData, Value::Data(AsBytes(data)));
  return item;
}

std::string_view ItemText(const Value& item) {
  return AsText(CFDictionaryGetOrCopyBytes(item, kSecValueData));
}
std::optional<Value> ItemInfo(const Value& item) {
  return DecodeBinaryPlist(CFDictionaryGetData(item, kSecAttrGeneric));
}

OSStatus TakeHexKey(std::string_view& text, MutableByteView key) {
  const HexToDataResult result = HexToData(text, 0, key);
  text = result.rest;
  return result.total == key.size() ? kNoErr : kSizeErr;
}

OSStatus ReadIdentity(const PairingSession& session, bool wantPublic, bool wantSecret,
                      PairingIdentity& identity) {
  Value item;
  AP_RETURN_IF_ERROR(
      session.shared->keychain->CopyMatching(MakeQuery(session, session.keychainInfo.identityType), item));
  identity.identifier = CFDictionaryGetCString(item, kSecAttrAccount);
  std::string_view text = ItemText(item);
  OSStatus status = wantPublic || wantSecret ? TakeHexKey(text, identity.publicKey) : kNoErr;
  if (status == kNoErr && wantSecret)
    status = TakeChar(text, '+') ? TakeHexKey(text, identity.secretKey) : kMalformedErr;
  if (Value* data = item.As<Dictionary>()->Find(kSecValueData); data && data->As<Bytes>())
    explicit_bzero(data->As<Bytes>()->data(), data->As<Bytes>()->size());
  return status;
}

OSStatus DeleteIdentity(const PairingSession& session) {
  Dictionary query = MatchingAll(MakeQuery(session, session.keychainInfo.identityType));
  query.Set(kSecAttrService, *session.keychainInfo.identityLabel);
  return session.shared->keychain->Delete(query);
}

OSStatus CreateIdentity(const PairingSession& session, PairingIdentity& identity) {
  const PairingKeychainInfo& info = session.keychainInfo;
  DeleteIdentity(session);
  identity.identifier = session.identifier.empty() ? UUIDtoCString(UUIDGet()) : session.identifier;
  AP_RETURN_IF_ERROR(Ed25519MakeKeyPair(identity.publicKey, identity.secretKey));
  const std::string keys = orvik::ToHex(identity.publicKey) + "+" + orvik::ToHex(identity.secretKey);
  AP_RETURN_IF_ERROR(session.shared->keychain->Add(
      MakeItem(MakeQuery(session, info.identityType, identity.identifier), *info.identityLabel,
               *info.identityDesc, keys, info.flags & kPairingKeychainFlag_SyncIdentity)));
  AP_LOG(*session.ucat, kLogLevelNotice, "Created %s: %s\n", *info.identityLabel, identity.identifier);
  return kNoErr;
}

OSStatus CreateIdentityWithRetries(const PairingSession& session, PairingIdentity& identity) {
  constexpr int kMaxTries = 10;
  const std::string& label = *session.keychainInfo.identityLabel;
  OSStatus status = kNoErr;
  // Not read back between tries: after a failed write the keychain would answer from memory.
  for (int tries = 1; tries <= kMaxTries; ++tries) {
    status = CreateIdentity(session, identity);
    if (status == kNoErr) return kNoErr;
    AP_LOG(*session.ucat, kLogLevelWarning, "### Create %s failed (try %d of %d): %#m\n", label, tries,
           kMaxTries, status);
    SleepForUpTicks(MillisecondsToUpTicks(20));
  }
  AP_LOG(*session.ucat, kLogLevelWarning, "### Failed to create %s after %d tries: %#m\n", label, kMaxTries,
         status);
  return status;
}

// Items whose key cannot be read are left out.
std::optional<Array> ListPeers(PairingSession& session, std::string_view identifier, OSStatus* err) {
  const std::lock_guard lock(session.shared->keychainMutex);
  Value items = Array();
  const OSStatus status = session.shared->keychain->CopyMatching(
      MatchingAll(MakeQuery(session, session.keychainInfo.peerType, identifier)), items);
  if (status != kNoErr && status != errSecItemNotFound) return WithStatus(err, status, std::nullopt);
  SetStatus(err, kNoErr);
  return CFArrayCreateMap(*items.As<Array>(), [](const Value& item) -> std::optional<Value> {
    Bytes key(sizeof(PublicKey));
    if (std::string_view text = ItemText(item); TakeHexKey(text, key) != kNoErr) return std::nullopt;
    Dictionary peer{{kPairingKey_Identifier, CFDictionaryGetCString(item, kSecAttrAccount)},
                    {kPairingKey_PublicKey, key}};
    if (const auto info = ItemInfo(item); DictionaryView(info)) {
      peer.Set(kPairingKey_Info, *info);
      if (const Value* permissions = DictionaryView(info).Find(kPairingKey_Permissions))
        peer.Set(kPairingKey_Permissions, *permissions);
    }
    return peer;
  });
}

}  // namespace

OSStatus PairingSessionCopyIdentity(PairingSession& session, bool allowCreate, std::string* identifier,
                                    PublicKey* publicKey, SecretKey* secretKey) {
  if (session.delegate.copyIdentity_f)
    return session.delegate.copyIdentity_f(allowCreate, identifier, publicKey, secretKey);
  const std::lock_guard lock(session.shared->keychainMutex);
  PairingIdentity identity;
  if (const OSStatus status = ReadIdentity(session, publicKey != nullptr, secretKey != nullptr, identity)) {
    AP_RETURN_IF_ERROR(allowCreate ? CreateIdentityWithRetries(session, identity) : status);
  }
  if (identifier) *identifier = identity.identifier;
  if (publicKey) *publicKey = identity.publicKey;
  if (secretKey) *secretKey = identity.secretKey;
  return kNoErr;
}

OSStatus PairingSessionDeleteIdentity(PairingSession& session) {
  const std::lock_guard lock(session.shared->keychainMutex);
  return DeleteIdentity(session);
}

OSStatus PairingSessionFindPeer(PairingSession& session, std::string_view identifier, PublicKey& publicKey) {
  return PairingSessionFindPeerEx(session, identifier, publicKey, nullptr);
}

OSStatus PairingSessionFindPeerEx(PairingSession& session, std::string_view identifier, PublicKey& publicKey,
                                  std::optional<Dictionary>* acl) {
  if (session.delegate.findPeer_f) {
    uint64_t permissions = 0;
    if (session.delegate.findPeer_f(identifier, publicKey, permissions) != kNoErr) return kNotFoundErr;
    if (acl) *acl = (permissions & kPairingPermission_Admin) ? std::optional(AdminACL()) : std::nullopt;
    return kNoErr;
  }
  const auto peer = identifier.empty() ? std::nullopt : PairingSessionCopyPeer(session, identifier);
  if (!peer) return kNotFoundErr;
  CFDictionaryGetData(peer, kPairingKey_PublicKey, publicKey);
  if (acl) *acl = DictionaryView(CFDictionaryGetNestedValue(peer, {kPairingKey_Info, "acl"})).Copy();
  return kNoErr;
}

OSStatus PairingSessionSavePeer(PairingSession& session, std::string_view identifier,
                                const PublicKey& publicKey) {
  return session.delegate.savePeer_f ? session.delegate.savePeer_f(identifier, publicKey)
                                     : _PairingSessionSavePeerKeychain(session, identifier, publicKey, 0);
}

OSStatus _PairingSessionSavePeerKeychain(PairingSession& session, std::string_view identifier,
                                         ByteView publicKey, uint64_t permissions) {
  if (identifier.empty()) return kParamErr;  // Replacing "that" peer would delete them all.
  const PairingKeychainInfo& keychainInfo = session.keychainInfo;
  const Dictionary query = MakeQuery(session, keychainInfo.peerType, identifier);
  Dictionary item = MakeItem(query, *keychainInfo.peerLabel, *keychainInfo.peerDesc, orvik::ToHex(publicKey),
                             keychainInfo.flags & kPairingKeychainFlag_SyncPeers);
  if (keychainInfo.flags & kPairingKeychainFlag_PeersWhenUnlocked)
    item.Set(kSecAttrAccessible, kSecAttrAccessibleWhenUnlocked);
  if (permissions != 0) {
    Dictionary info{{kPairingKey_Permissions, permissions}};
    if (permissions & kPairingPermission_Admin) info.Set("acl", AdminACL());
    item.Set(kSecAttrGeneric, EncodeBinaryPlist(info));
  }

  const std::lock_guard lock(session.shared->keychainMutex);
  session.shared->keychain->Delete(MatchingAll(query));
  const OSStatus status = session.shared->keychain->Add(item);
  if (status != kNoErr)
    AP_LOG(*session.ucat, kLogLevelWarning, "### Save %s %s failed: %#m\n", *keychainInfo.peerLabel,
           identifier, status);
  return status;
}

OSStatus PairingSessionDeletePeer(PairingSession& session, std::string_view identifier) {
  const std::lock_guard lock(session.shared->keychainMutex);
  return session.shared->keychain->Delete(
      MatchingAll(MakeQuery(session, session.keychainInfo.peerType, identifier)));
}

std::optional<Array> PairingSessionCopyPeers(PairingSession& session, OSStatus* err) {
  return ListPeers(session, {}, err);
}

std::optional<Dictionary> PairingSessionCopyPeer(PairingSession& session, std::string_view identifier,
                                                 OSStatus* err) {
  const auto peers = ListPeers(session, identifier, err);
  if (!peers || peers->empty()) return WithStatus(err, kNotFoundErr, std::nullopt);
  return *peers->front().As<Dictionary>();
}

OSStatus PairingSessionUpdatePeerInfo(PairingSession& session, std::string_view identifier,
                                      const Dictionary& info) {
  Dictionary query = MakeQuery(session, session.keychainInfo.peerType);
  query.Set(kSecAttrAccount, identifier);
  const std::lock_guard lock(session.shared->keychainMutex);
  const OSStatus status =
      session.shared->keychain->Update(query, {{kSecAttrGeneric, EncodeBinaryPlist(info)}});
  if (status != kNoErr)
    AP_LOG(*session.ucat, kLogLevelWarning, "### Update %s %s info failed: %#m\n",
           *session.keychainInfo.peerLabel, identifier, status);
  return status;
}

}  // namespace airplay
