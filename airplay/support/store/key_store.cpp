#include "airplay/support/store/key_store.h"

#include <algorithm>
#include <cstdlib>

#include "airplay/support/pairing/pairing_message.h"
#include "airplay/support/store/key_store_log.h"
#include "airplay/support/text/address_text.h"
#include "airplay/support/value/binary_plist.h"
#include "airplay/support/value/containers.h"
#include "airplay/support/value/strings.h"

namespace airplay {
namespace {

constexpr std::string_view kSecretKey = "sk";
constexpr std::string_view kEnabled = "HomeKit Enabled";
constexpr std::string_view kAccessLevel = "HomeKit Access Level";

std::string_view ListName(SharedKeyStoreAccessGroup group) {
  if (group == kSharedKeyStoreAccessGroup_AirPlay) return "AirPlay Accessories";
  return group == kSharedKeyStoreAccessGroup_HomeKit ? "HomeKit Accessories" : "SHOULD-NOT-REACH-HERE";
}

Array& PeersOf(Dictionary& store, SharedKeyStoreAccessGroup group) {
  Value* list = store.Find(ListName(group));
  return *(list && list->As<Array>() ? *list : store.Set(ListName(group), Array())).As<Array>();
}

Array::iterator FindIn(Array& peers, std::string_view identifier) {
  if (identifier.size() > SharedKeyStore::kMaxIdentifierLength) return peers.end();
  return std::ranges::find_if(peers, [&](const Value& peer) {
    return DictionaryView(peer) && CFDictionaryGetCString(peer, kPairingKey_Identifier) == identifier;
  });
}

bool HasKey(const Dictionary& store, std::string_view name) {
  return CFDictionaryGetData(store, name).size() == sizeof(PublicKey);
}

}  // namespace

void SharedKeyStore::SetPlatform(SharedKeyStorePlatform* platform) {
  const std::lock_guard lock(mutex_);
  platform_ = platform;
  stores_.reset();
}

SharedKeyStore::Access SharedKeyStore::Open(Server* server) {
  if (SharedKeyStorePlatform* platform = platform_; !server && platform) server = platform->DefaultServer();
  std::unique_lock lock(mutex_);
  if (!stores_) {
    const auto data = platform_ ? platform_.load()->LoadKeyStore() : std::nullopt;
    stores_ = DictionaryView(data ? DecodeBinaryPlist(*data) : std::nullopt).Copy().value_or(Dictionary());
  }
  const Value name = server ? HardwareAddressToCString(server->KeyStoreDeviceID()) : "Platform";
  if (!DictionaryView(stores_->Find(name))) {
    if (server && server->KeyStoreHasOwnData()) server->KeyStoreSetProperty("homeIntegrationData", Bytes{0});
    stores_->Set(name, Dictionary());
    Persist();
  }
  return {std::move(lock), server, *stores_->Find(name)->As<Dictionary>()};
}

SharedKeyStoreResult SharedKeyStore::Persist() {
  AP_LOG(gLogCategory_SharedKeyStore, kLogLevelTrace, "_WriteKeyStore:\n%@", stores_);  // The log masks "sk".
  unsaved_ = !platform_ || platform_.load()->SaveKeyStore(EncodeBinaryPlist(*stores_)) != kNoErr;
  return unsaved_ ? kSharedKeyStore_Failed : kSharedKeyStore_OK;
}

SharedKeyStoreResult SharedKeyStore::CopyIdentity(Server* given, bool allowCreate, std::string* identifier,
                                                  PublicKey* publicKey, SecretKey* secretKey) {
  const auto [lock, server, store] = Open(given);
  if (!server) {
    AP_LOG(gLogCategory_SharedKeyStore, kLogLevelError, "%s NULL Server\n", "_CopyIdentity");
    std::_Exit(EXIT_FAILURE);
  }
  const bool hasIdentifier = store.Contains(kPairingKey_Identifier);
  const bool hasPublicKey = HasKey(store, kPairingKey_PublicKey);
  if (!allowCreate && ((identifier && !hasIdentifier) || ((publicKey || secretKey) && !hasPublicKey)))
    return kSharedKeyStore_Failed;

  const bool hasKeys = hasPublicKey && HasKey(store, kSecretKey);
  if (!hasKeys) {
    PublicKey newPublic{};
    SecretKey newSecret;
    if (Ed25519MakeKeyPair(newPublic, newSecret) != kNoErr) return kSharedKeyStore_Failed;
    CFDictionarySetData(store, kPairingKey_PublicKey, newPublic);
    CFDictionarySetData(store, kSecretKey, newSecret);
  }
  if (!hasIdentifier) store.Set(kPairingKey_Identifier, HardwareAddressToCString(server->KeyStoreDeviceID()));
  // An identity that could not be saved still serves until the next start.
  if (!hasKeys || !hasIdentifier) Persist();

  if (identifier)
    *identifier = CFDictionaryGetCString(store, kPairingKey_Identifier, kMaxIdentifierLength + 1);
  if (publicKey) CFDictionaryGetData(store, kPairingKey_PublicKey, *publicKey);
  if (secretKey) CFDictionaryGetData(store, kSecretKey, *secretKey);
  return kSharedKeyStore_OK;
}

SharedKeyStoreResult SharedKeyStore::SavePeer(Server* server, Group group, std::string_view identifier,
                                              const PublicKey& publicKey, uint64_t permissions) {
  // Any other identifier could never be found again, or would not survive being saved.
  const bool findable = !identifier.empty() && identifier.size() <= kMaxIdentifierLength &&
                        identifier.find('\0') == identifier.npos && CFStringCreateWithBytes(identifier);
  if (!findable) return kSharedKeyStore_BadArgument;
  const Access access = Open(server);
  if (!access.server) return kSharedKeyStore_BadArgument;
  Array& peers = PeersOf(access.store, group);
  if (const auto old = FindIn(peers, identifier); old != peers.end()) peers.erase(old);
  peers.insert(peers.begin(), MakePeerRecord(identifier, publicKey, permissions));
  return Persist();
}

SharedKeyStoreResult SharedKeyStore::FindPeer(Server* server, Group group, std::string_view identifier,
                                              PublicKey* publicKey, uint64_t* permissions) {
  const Access access = Open(server);
  Array& peers = PeersOf(access.store, group);
  const auto peer = FindIn(peers, identifier);
  if (peer == peers.end() || !HasKey(*peer->As<Dictionary>(), kPairingKey_PublicKey))
    return kSharedKeyStore_NotFound;
  if (publicKey) CFDictionaryGetData(*peer, kPairingKey_PublicKey, *publicKey);
  if (permissions) *permissions = CFDictionaryGetInt64(*peer, kPairingKey_Permissions);
  return kSharedKeyStore_OK;
}

SharedKeyStoreResult SharedKeyStore::RemovePeer(Server* server, Group group, std::string_view identifier) {
  const Access access = Open(server);
  Array& peers = PeersOf(access.store, group);
  const auto peer = FindIn(peers, identifier);
  // When a removal is tried again after a failed save, the peer is gone from memory but not from the file.
  if (peer == peers.end()) return unsaved_ ? Persist() : kSharedKeyStore_OK;
  peers.erase(peer);
  return Persist();
}

SharedKeyStoreResult SharedKeyStore::UpdatePeerPermissions(Server* server, Group group,
                                                           std::string_view identifier,
                                                           uint64_t permissions) {
  const Access access = Open(server);
  Array& peers = PeersOf(access.store, group);
  const auto peer = FindIn(peers, identifier);
  if (peer == peers.end()) return kSharedKeyStore_NotFound;
  peer->As<Dictionary>()->Set(kPairingKey_Permissions, permissions);
  std::rotate(peers.begin(), peer, peer + 1);
  return Persist();
}

Array SharedKeyStore::CopyPeers(Server* server, Group group) {
  const Access access = Open(server);
  return PeersOf(access.store, group);
}

SharedKeyStoreResult SharedKeyStore::ResetPeers(Server* server, Group group) {
  const Access access = Open(server);
  access.store.Remove(ListName(group));
  return Persist();
}

SharedKeyStoreResult SharedKeyStore::SetAccessControlEnabled(Server* given, bool enabled) {
  auto [lock, server, store] = Open(given);
  if ((CFDictionaryGetInt64(store, kEnabled) != 0) == enabled) return kSharedKeyStore_OK;
  store.Set(kEnabled, enabled);
  if (!enabled) {
    store.Set(kAccessLevel, int32_t{kAirPlayHomeKitAccessControlLevel_EveryoneOnNetwork});
    store.Remove(ListName(kSharedKeyStoreAccessGroup_AirPlay));
    store.Remove(ListName(kSharedKeyStoreAccessGroup_HomeKit));
    if (server) server->KeyStoreSetProperty("Password", "");
  }
  Persist();
  lock.unlock();
  if (server) server->KeyStoreSetProperty("accessControlEnabled", enabled);
  return kSharedKeyStore_OK;
}

SharedKeyStoreResult SharedKeyStore::SetAccessControlLevel(Server* given,
                                                           SharedKeyStoreAccessControlLevel level) {
  auto [lock, server, store] = Open(given);
  if (CFDictionaryGetInt64(store, kAccessLevel) == level) return kSharedKeyStore_OK;
  store.Set(kAccessLevel, level);
  Persist();
  lock.unlock();
  if (server) server->KeyStoreSetProperty("accessControlLevel", level);
  return kSharedKeyStore_OK;
}

bool SharedKeyStore::IsAccessControlEnabled(Server* server) {
  return CFDictionaryGetInt64(Open(server).store, kEnabled) != 0;
}

SharedKeyStoreAccessControlLevel SharedKeyStore::GetAccessControlLevel(Server* server) {
  return static_cast<SharedKeyStoreAccessControlLevel>(
      CFDictionaryGetInt64(Open(server).store, kAccessLevel));
}

}  // namespace airplay
