#pragma once

#include "airplay/support/store/key_store.h"

namespace airplay {

// The process's one SharedKeyStore. The forms without a context act on the platform's default server.

// Call before anything else here, and with null before the platform goes away.
void SharedKeyStore_SetPlatform(SharedKeyStorePlatform* platform);

using SharedKeyStoreContext = SharedKeyStoreServer*;

SharedKeyStoreResult SharedKeyStore_Initialize2(SharedKeyStoreContext context);
void SharedKeyStore_Finalize2(SharedKeyStoreContext context);

// An identity lasts as long as the device.
inline void SharedKeyStore_ResetIdentity() {}

SharedKeyStoreResult SharedKeyStore_CopyIdentity2(bool allowCreate, std::string* identifier,
                                                  PublicKey* publicKey, SecretKey* secretKey,
                                                  SharedKeyStoreContext context);

// Leaves `signature` alone if there is no identity.
SharedKeyStoreResult SharedKeyStore_SignBytes2(bool allowCreate, ByteView data, Signature& signature,
                                               SharedKeyStoreContext context);

// Imports nothing: makes an identity if there is none and answers kSharedKeyStore_AlreadyPresent.
SharedKeyStoreResult SharedKeyStore_ImportIdentity2(std::string_view deviceID, ByteView secretKey,
                                                    SharedKeyStoreContext context);

SharedKeyStoreResult SharedKeyStore_SavePeer2(SharedKeyStoreAccessGroup group, std::string_view identifier,
                                              const PublicKey& publicKey, uint64_t permissions,
                                              SharedKeyStoreContext context);
SharedKeyStoreResult SharedKeyStore_FindPeer2(SharedKeyStoreAccessGroup group, std::string_view identifier,
                                              PublicKey* publicKey, uint64_t* permissions,
                                              SharedKeyStoreContext context);
SharedKeyStoreResult SharedKeyStore_RemovePeer2(SharedKeyStoreAccessGroup group, std::string_view identifier,
                                                SharedKeyStoreContext context);
SharedKeyStoreResult SharedKeyStore_UpdatePeerPermissions2(SharedKeyStoreAccessGroup group,
                                                           std::string_view identifier, uint64_t permissions,
                                                           SharedKeyStoreContext context);

// The list as TLV8, and as peer records.
SharedKeyStoreResult SharedKeyStore_CopyPeerList2(SharedKeyStoreAccessGroup group, Bytes& list,
                                                  SharedKeyStoreContext context);
Array SharedKeyStore_CopyPeerList3(SharedKeyStoreAccessGroup group, SharedKeyStoreContext context);
SharedKeyStoreResult SharedKeyStore_ResetPeerList2(SharedKeyStoreAccessGroup group,
                                                   SharedKeyStoreContext context);

SharedKeyStoreResult SharedKeyStoreSetAccessControlEnabled(SharedKeyStoreContext context, bool enabled);
bool SharedKeyStoreIsAccessControlEnabled(SharedKeyStoreContext context);
SharedKeyStoreResult SharedKeyStoreSetAccessControlLevel(SharedKeyStoreContext context,
                                                         SharedKeyStoreAccessControlLevel level);
SharedKeyStoreAccessControlLevel SharedKeyStoreGetAccessControlLevel(SharedKeyStoreContext context);

inline SharedKeyStoreResult SharedKeyStore_Initialize() { return SharedKeyStore_Initialize2(nullptr); }
inline void SharedKeyStore_Finalize() { SharedKeyStore_Finalize2(nullptr); }
inline SharedKeyStoreResult SharedKeyStore_CopyIdentity(bool allowCreate, std::string* identifier,
                                                        PublicKey* publicKey) {
  return SharedKeyStore_CopyIdentity2(allowCreate, identifier, publicKey, nullptr, nullptr);
}
inline SharedKeyStoreResult SharedKeyStore_SignBytes(bool allowCreate, ByteView data, Signature& signature) {
  return SharedKeyStore_SignBytes2(allowCreate, data, signature, nullptr);
}
inline SharedKeyStoreResult SharedKeyStore_ImportIdentity(std::string_view deviceID, ByteView secretKey) {
  return SharedKeyStore_ImportIdentity2(deviceID, secretKey, nullptr);
}
inline SharedKeyStoreResult SharedKeyStore_SavePeer(SharedKeyStoreAccessGroup group,
                                                    std::string_view identifier, const PublicKey& publicKey,
                                                    uint64_t permissions) {
  return SharedKeyStore_SavePeer2(group, identifier, publicKey, permissions, nullptr);
}
inline SharedKeyStoreResult SharedKeyStore_FindPeer(SharedKeyStoreAccessGroup group,
                                                    std::string_view identifier, PublicKey* publicKey,
                                                    uint64_t* permissions) {
  return SharedKeyStore_FindPeer2(group, identifier, publicKey, permissions, nullptr);
}
inline SharedKeyStoreResult SharedKeyStore_RemovePeer(SharedKeyStoreAccessGroup group,
                                                      std::string_view identifier) {
  return SharedKeyStore_RemovePeer2(group, identifier, nullptr);
}
inline SharedKeyStoreResult SharedKeyStore_UpdatePeerPermissions(SharedKeyStoreAccessGroup group,
                                                                 std::string_view identifier,
                                                                 uint64_t permissions) {
  return SharedKeyStore_UpdatePeerPermissions2(group, identifier, permissions, nullptr);
}
inline SharedKeyStoreResult SharedKeyStore_CopyPeerList(SharedKeyStoreAccessGroup group, Bytes& list) {
  return SharedKeyStore_CopyPeerList2(group, list, nullptr);
}
inline SharedKeyStoreResult SharedKeyStore_ResetPeerList(SharedKeyStoreAccessGroup group) {
  return SharedKeyStore_ResetPeerList2(group, nullptr);
}

}  // namespace airplay
