#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "airplay/receiver/audio/aes_stream.h"
#include "airplay/receiver/delegates.h"
#include "airplay/receiver/session/event_channel.h"
#include "airplay/receiver/session/session_host.h"
#include "airplay/receiver/session/session_monitor.h"
#include "airplay/receiver/session/session_platform.h"
#include "airplay/receiver/session/timing_client.h"
#include "airplay/receiver/stream/audio_receiver.h"
#include "airplay/receiver/stream/session_audio.h"
#include "airplay/receiver/wire/modes.h"
#include "airplay/support/net/interfaces.h"

namespace airplay {

// The application's hooks for one session, all optional. Properties are set from several threads.
struct AirPlayReceiverSessionDelegate : PropertyDelegate {
  std::function<OSStatus()> initialize_f;
  std::function<void()> finalize_f;
  std::function<void()> started_f;
  std::function<void(const AirPlayModeState&)> modesChanged_f;
  std::function<void(const std::optional<std::string>& url)> requestUI_f;
  std::function<void(double seconds, double volumeDB)> duckAudio_f;
  std::function<void(double seconds)> unduckAudio_f;
};

// What is known of the sender and its control connection when the session begins.
struct AirPlayReceiverSessionCreateParams {
  SerialQueueRef requestQueue;    // The one that handles its requests, and waits for the sender there.
  SocketRef connectionSock = -1;  // Used during creation only.
  NetTransportType transportType = 0;
  sockaddr_ip peerAddr;
  sockaddr_ip selfAddr;
  std::string ifName;
  uint64_t clientDeviceID = 0;
  MACAddress clientIfMACAddr{};
  uint64_t clientSessionID = 0;
  uint32_t clientVersion = 0;
  bool useEvents = false;
  bool isRemoteControlSession = false;  // It only relays to the master's sender, and has no audio.
};

// One sender's dealings with a zone, from its first SETUP to its last TEARDOWN.
//
// It belongs to the server's HTTP queue, as do the functions below. Those in session_playback.h are for
// other threads too; they reach only the members that guard themselves, and the clock and timing client,
// which do not change while a stream exists.
struct AirPlayReceiverSession : std::enable_shared_from_this<AirPlayReceiverSession> {
  AirPlayReceiverSession(SessionHost& host, AirPlayReceiverSessionCreateParams createParams);
  ~AirPlayReceiverSession();

  SessionHost& server;
  const AirPlayReceiverSessionCreateParams params;
  AirPlayReceiverSessionDelegate delegate;
  const uint64_t sessionTicks = UpTicks();
  std::string clientOSBuildVersion;

  // Control: made by the first SETUP.
  bool controlSetup = false;
  PairingSessionRef pairVerifySession;  // The source of all derived keys; none on an unpaired connection.
  std::optional<AESStreamKeys> aesKeys;
  std::shared_ptr<AirTunesClock> airTunesClock;
  std::unique_ptr<TimingClient> timing;  // Only beside an NTP-style clock.
  EventChannel events;
  std::optional<bool> sessionIdle;
  std::atomic<bool> sessionStarted = false;

  // Streams.
  uint64_t streamIDGenerator = 0;
  std::map<uint64_t, RemoteControlStream> remoteControlSessions;
  SenderRequestWait relayWait;  // While a SETUP waits for the master's sender to open its end of a relay.
  SessionAudio audio;
  std::unique_ptr<AudioReceiver> audioReceiver;  // While there is an audio stream.
  std::atomic<bool> isPlayingNow = false;
  SessionMonitor monitor{*this};
  AirPlayReceiverPlatformSessionData platform;
};

OSStatus AirPlayReceiverSessionCreate(AirPlayReceiverSessionRef& session, SessionHost& server,
                                      AirPlayReceiverSessionCreateParams params);

// Only from the server's sessionCreated_f.
void AirPlayReceiverSessionSetDelegate(AirPlayReceiverSession& session,
                                       AirPlayReceiverSessionDelegate delegate);

// Where the keys of streams and channels that are set up later come from.
void AirPlayReceiverSessionSetHomeKitSecurityContext(AirPlayReceiverSession& session,
                                                     PairingSessionRef pairVerifySession);
void AirPlayReceiverSessionSetSecurityInfo(AirPlayReceiverSession& session, const AESStreamKeys& keys);

// SETUP. A failure tears down what the request lists, or everything if it lists no streams.
// When the sender's timing is to be negotiated, or the master's sender to open its end of a relay, the
// request queue goes on meanwhile, and `done` hears the result from there; else it is called at once. A
// session torn down before the end hears kCanceledErr.
using AirPlayReceiverSessionSetupDone = std::function<void(OSStatus status, Dictionary response)>;
void AirPlayReceiverSessionSetup(AirPlayReceiverSession& session, const Dictionary& request,
                                 AirPlayReceiverSessionSetupDone done);

// RECORD. Waits for the sender to connect to the event port as SETUP waits for its timing.
void AirPlayReceiverSessionStart(AirPlayReceiverSession& session, SenderWaitDone done);

// Tears down the streams that `request` lists. With none listed the whole session goes, and this says true.
bool AirPlayReceiverSessionTearDown(AirPlayReceiverSession& session, DictionaryView request, OSStatus reason);

// SETPEERS: the addresses of the group's members, among whom PTP elects its grandmaster.
OSStatus AirPlayReceiverSessionSetPeers(AirPlayReceiverSession& session, const Array& peers);

// What the session does not answer itself goes to session_platform.h.
PropertyAnswer AirPlayReceiverSessionCopyProperty(AirPlayReceiverSession& session, std::string_view property,
                                                  ValueView qualifier = {});
OSStatus AirPlayReceiverSessionSetProperty(AirPlayReceiverSession& session, std::string_view property,
                                           ValueView qualifier, const Value& value);
OSStatus AirPlayReceiverSessionControl(AirPlayReceiverSession& session, std::string_view command,
                                       ValueView qualifier, DictionaryView params, Dictionary* response);

void AirPlayReceiverSessionDeleteAndUnregisterRemoteControlSession(AirPlayReceiverSession& session,
                                                                   uint64_t streamID);

}  // namespace airplay
