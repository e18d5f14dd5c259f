#pragma once

#include <string>

#include "airplay/support/pairing/pairing_session.h"
#include "airplay/support/store/key_store.h"

// Ties pairing sessions to a server's part of the shared key store.

namespace airplay {

// Null outputs are not wanted.
OSStatus AirPlayReceiverPairingDelegateCopyIdentity(SharedKeyStoreServer& server, bool allowCreate,
                                                    std::string* identifier, PublicKey* publicKey,
                                                    SecretKey* secretKey);

// A session that finds and saves its peers in `group`. Adding, removing and listing are always about the
// home's controllers. `server` outlives the session.
PairingSessionRef CreatePairingSession(SharedKeyStoreServer& server, PairingSessionType type,
                                       SharedKeyStoreAccessGroup group);

}  // namespace airplay
