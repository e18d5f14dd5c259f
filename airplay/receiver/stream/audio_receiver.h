#pragma once

#include <cstdint>
#include <functional>

#include "airplay/receiver/stream/buffered_audio_machine.h"
#include "airplay/receiver/stream/sender_sockets.h"
#include "airplay/receiver/stream/session_audio.h"
#include "airplay/receiver/stream/socket_thread.h"
#include "airplay/receiver/wire/rtp_packets.h"

namespace airplay {

// The data and control sockets of one audio stream, and the thread "AirPlayAudioReceiver" that feeds what
// they bring into the session's audio. Its functions are for the thread that handles requests.
class AudioReceiver {
 public:
  // For control packets that concern the whole session. They run on the receiver's thread.
  struct Handlers {
    std::function<void(const RTCPTimeSyncPacket&, uint64_t arrivalTicks)> timeSyncResponse;
    std::function<void(const RTCP_PTPTimeAnnouncePacket&)> ptpTimeAnnounce;
  };

  AudioReceiver(const StreamParameters& parameters, SessionAudio& audio, Handlers handlers);

  OSStatus Open(const sockaddr_ip& sender, int senderControlPort, SocketQoS qos);

  // Does nothing when the thread runs already.
  OSStatus Start();

  // A flush has made room, which a thread that stopped reading for lack of it should know.
  void NoteFlush() { thread_.Wake(); }

  int dataPort() const { return parameters_.buffered() ? listener_.port() : dataSock_.port(); }
  int controlPort() const { return rtcpSock_.port(); }

 private:
  void GeneralAudioThread();
  bool AcceptBufferedConnection();
  SocketRef DataSocketToWatch() const;
  void ReceiveRTP();
  void ReceiveBuffered();
  OSStatus ReadBuffered();
  void ReceiveRTCP();
  OSStatus ProcessPacket(ByteView packet, bool isRetransmit, uint16_t sourcePort = 0);

  const StreamParameters parameters_;
  SessionAudio& audio_;
  const Handlers handlers_;
  SocketQoS qos_ = kSocketQoS_AirPlayAudio;
  SenderDatagramSocket dataSock_;  // Of a realtime stream.
  SenderListener listener_;        // Of a buffered stream, until it has its connection.
  orvik::UniqueFd connection_;
  BufferedAudioMachine buffered_;
  SenderDatagramSocket rtcpSock_;
  Bytes datagram_;
  SocketThread thread_;  // Last, so that it stops first.
};

}  // namespace airplay
