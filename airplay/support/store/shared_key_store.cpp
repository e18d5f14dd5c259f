#include "airplay/support/store/shared_key_store.h"

#include "airplay/support/pairing/pairing_message.h"
#include "airplay/support/store/key_store_log.h"

namespace airplay {
namespace {

using Context = SharedKeyStoreContext;
using Group = SharedKeyStoreAccessGroup;
using Result = SharedKeyStoreResult;

SharedKeyStore& Store() {
  static SharedKeyStore store;
  return store;
}

}  // namespace

void SharedKeyStore_SetPlatform(SharedKeyStorePlatform* platform) { Store().SetPlatform(platform); }

Result SharedKeyStore_Initialize2(Context) {
  AP_LOG(gLogCategory_SharedKeyStore, kLogLevelTrace, "%s\n", __func__);
  return kSharedKeyStore_OK;
}

void SharedKeyStore_Finalize2(Context) {
  AP_LOG(gLogCategory_SharedKeyStore, kLogLevelTrace, "%s\n", __func__);
}

Result SharedKeyStore_CopyIdentity2(bool allowCreate, std::string* identifier, PublicKey* publicKey,
                                    SecretKey* secretKey, Context context) {
  return Store().CopyIdentity(context, allowCreate, identifier, publicKey, secretKey);
}

Result SharedKeyStore_SignBytes2(bool allowCreate, ByteView data, Signature& signature, Context context) {
  SecretKey key;
  const Result result = Store().CopyIdentity(context, allowCreate, nullptr, nullptr, &key);
  if (result == kSharedKeyStore_OK) signature = Ed25519Sign(data, key);
  return result;
}

Result SharedKeyStore_ImportIdentity2(std::string_view, ByteView, Context context) {
  Store().CopyIdentity(context, true, nullptr, nullptr, nullptr);
  return kSharedKeyStore_AlreadyPresent;
}

Result SharedKeyStore_SavePeer2(Group group, std::string_view identifier, const PublicKey& publicKey,
                                uint64_t permissions, Context context) {
  return Store().SavePeer(context, group, identifier, publicKey, permissions);
}

Result SharedKeyStore_FindPeer2(Group group, std::string_view identifier, PublicKey* publicKey,
                                uint64_t* permissions, Context context) {
  return Store().FindPeer(context, group, identifier, publicKey, permissions);
}

Result SharedKeyStore_RemovePeer2(Group group, std::string_view identifier, Context context) {
  return Store().RemovePeer(context, group, identifier);
}

Result SharedKeyStore_UpdatePeerPermissions2(Group group, std::string_view identifier, uint64_t permissions,
                                             Context context) {
  return Store().UpdatePeerPermissions(context, group, identifier, permissions);
}

Result SharedKeyStore_CopyPeerList2(Group group, Bytes& list, Context context) {
  list.clear();
  const OSStatus status = AppendPeerList(list, Store().CopyPeers(context, group));
  return status == kNoErr         ? kSharedKeyStore_OK
         : status == kNotFoundErr ? kSharedKeyStore_NotFound
                                  : kSharedKeyStore_Failed;
}

Array SharedKeyStore_CopyPeerList3(Group group, Context context) { return Store().CopyPeers(context, group); }
Result SharedKeyStore_ResetPeerList2(Group group, Context context) {
  return Store().ResetPeers(context, group);
}
Result SharedKeyStoreSetAccessControlEnabled(Context context, bool enabled) {
  return Store().SetAccessControlEnabled(context, enabled);
}
bool SharedKeyStoreIsAccessControlEnabled(Context context) { return Store().IsAccessControlEnabled(context); }
Result SharedKeyStoreSetAccessControlLevel(Context context, SharedKeyStoreAccessControlLevel level) {
  return Store().SetAccessControlLevel(context, level);
}
SharedKeyStoreAccessControlLevel SharedKeyStoreGetAccessControlLevel(Context context) {
  return Store().GetAccessControlLevel(context);
}

}  // namespace airplay
