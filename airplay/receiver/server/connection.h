#pragma once

#include <cstdint>
#include <string>

#include "airplay/receiver/server/server.h"
#include "airplay/receiver/session/session.h"
#include "airplay/receiver/wire/sdp.h"
#include "airplay/support/net/network_change_listener.h"

namespace airplay {

// The header "X-Apple-HKP". Other values are ordinary pairings.
enum class PairingType : int { kUnspecified = 0, kTransient = 4, kHomeKit = 6, kHomeKitAdmin = 7 };

// A connection's pairing exchanges, and the rights that they have earned it.
struct ConnectionPairing {
  PairingSessionRef pairSetupSessionHomeKit;
  // The type is the one that the session was made for, since that decided which peers it accepts.
  PairingSessionRef pairVerifySessionHomeKit;
  PairingType pairVerifyType = PairingType::kUnspecified;
  PairingSessionRef addPairingSession;
  PairingSessionRef removePairingSession;
  PairingSessionRef listPairingsSession;
  int pairingCount = 0;

  bool pairingVerified = false;  // From here on the connection is encrypted.
  bool pairingVerifiedAsHomeKit = false;
  bool pairingVerifiedAsHomeKitAdmin = false;
};

// What the receiver knows about one RTSP or HTTP connection, which owns this record.
// It and the functions below belong to the server's HTTP queue.
struct AirPlayReceiverConnection {
  AirPlayReceiverServer& server;
  HTTPConnection& httpCnx;

  uint64_t clientDeviceID = 0;
  MACAddress clientInterfaceMACAddress{};
  std::string clientName;
  uint64_t clientSessionID = 0;
  uint32_t clientVersion = 0;

  bool httpAuthentication_IsAuthenticated = false;
  ConnectionPairing pairing;

  AnnouncedAudio announced;
  bool didAnnounce = false;
  bool setupWaiting = false;   // A SETUP waits for the sender; to the others it is as good as announced.
  bool didAudioSetup = false;  // Then there is a session.
  bool didRecord = false;
  AirPlayReceiverSessionRef session;
  NetworkChangeListenerRef networkChangeListener;
};

// Gives a new HTTP connection its record and its hooks.
void AttachReceiverConnection(AirPlayReceiverServer& server, HTTPConnection& http);

void SetClientName(AirPlayReceiverConnection& connection, std::string_view name);

// Makes the connection's session and hands it to the session manager.
OSStatus CreateSession(AirPlayReceiverConnection& connection, bool useEvents, bool isRemoteControlSession);

// Lets go of a session that has been torn down, if any. The connection is then as before its ANNOUNCE.
void ReleaseSession(AirPlayReceiverConnection& connection);

// From now on, losing the connection's interface kills the session; TCP would take far longer to notice.
void WatchInterface(AirPlayReceiverConnection& connection);

// Closes every other connection that has announced a stream, or is setting one up.
void AirPlayReceiverServerHijackConnection(AirPlayReceiverConnection& hijacker);

void RemoveAllConnections(AirPlayReceiverServer& server);

}  // namespace airplay
