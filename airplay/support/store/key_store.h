#pragma once

#include <atomic>
#include <mutex>

#include "airplay/support/pairing/pairing_types.h"

namespace airplay {

// What the key store needs of a receiver server. Only DeviceID and the two calls that clear something are
// made with the store's mutex held.
class SharedKeyStoreServer {
 public:
  virtual ~SharedKeyStoreServer() = default;

  virtual uint64_t KeyStoreDeviceID() = 0;

  // Whether the server has a "homeIntegrationData" property of its own, from before the stores were shared.
  virtual bool KeyStoreHasOwnData() = 0;

  // Sets "homeIntegrationData", "Password", "accessControlEnabled" or "accessControlLevel" without waiting.
  virtual void KeyStoreSetProperty(std::string_view property, const Value& value) = 0;
};

// What the key store needs of the platform.
class SharedKeyStorePlatform {
 public:
  virtual ~SharedKeyStorePlatform() = default;

  // The platform property "homeIntegrationData". Called with the store's mutex held.
  virtual std::optional<Bytes> LoadKeyStore() = 0;
  virtual OSStatus SaveKeyStore(const Bytes& data) = 0;

  // The server meant by a null context, or null.
  virtual SharedKeyStoreServer* DefaultServer() = 0;
};

enum SharedKeyStoreAccessGroup : uint64_t {
  kSharedKeyStoreAccessGroup_AirPlay = 1,
  kSharedKeyStoreAccessGroup_HomeKit = 2,
};

enum AirPlayHomeKitAccessControlLevel : int32_t {
  kAirPlayHomeKitAccessControlLevel_EveryoneOnNetwork = 0,
  kAirPlayHomeKitAccessControlLevel_Standard = 1,
  kAirPlayHomeKitAccessControlLevel_AdminsOnly = 2,
};
using SharedKeyStoreAccessControlLevel = int32_t;

enum SharedKeyStoreResult : int {
  kSharedKeyStore_OK = 0,
  kSharedKeyStore_NotFound = -1,
  kSharedKeyStore_BadArgument = -2,
  kSharedKeyStore_InternalError = -3,
  kSharedKeyStore_OutOfMemory = -4,
  kSharedKeyStore_Failed = -5,  // Also: changed in memory, but not saved.
  kSharedKeyStore_AlreadyPresent = -6,
};

// Each server's pairing identity, paired controllers and home access control, saved as a whole after every
// change. Thread-safe. A null `server` is the platform's default one; null outputs are not wanted.
class SharedKeyStore {
 public:
  using Server = SharedKeyStoreServer;
  using Group = SharedKeyStoreAccessGroup;
  using Result = SharedKeyStoreResult;

  static constexpr size_t kMaxIdentifierLength = 64;

  // The data is loaded from `platform` on next use. Without a platform nothing can be saved.
  void SetPlatform(SharedKeyStorePlatform* platform);

  // Ends the process if there is no server.
  Result CopyIdentity(Server* server, bool allowCreate, std::string* identifier, PublicKey* publicKey,
                      SecretKey* secretKey);

  Result SavePeer(Server* server, Group group, std::string_view identifier, const PublicKey& publicKey,
                  uint64_t permissions);
  Result FindPeer(Server* server, Group group, std::string_view identifier, PublicKey* publicKey,
                  uint64_t* permissions);
  Result RemovePeer(Server* server, Group group, std::string_view identifier);
  Result UpdatePeerPermissions(Server* server, Group group, std::string_view identifier,
                               uint64_t permissions);

  // Peer records, the most recently changed first.
  Array CopyPeers(Server* server, Group group);
  Result ResetPeers(Server* server, Group group);

  // Turning it off also forgets both peer lists, the level and the server's password.
  Result SetAccessControlEnabled(Server* server, bool enabled);
  bool IsAccessControlEnabled(Server* server);
  Result SetAccessControlLevel(Server* server, SharedKeyStoreAccessControlLevel level);
  SharedKeyStoreAccessControlLevel GetAccessControlLevel(Server* server);

 private:
  // The held mutex, with the server that was meant and its store.
  struct Access {
    std::unique_lock<std::mutex> lock;
    Server* server;
    Dictionary& store;
  };

  Access Open(Server* server);
  Result Persist();

  std::mutex mutex_;
  std::atomic<SharedKeyStorePlatform*> platform_ = nullptr;
  std::optional<Dictionary> stores_;  // By device id; none until loaded.
  bool unsaved_ = false;              // The last save failed.
};

}  // namespace airplay
