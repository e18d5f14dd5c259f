#include "airplay/receiver/stream/audio_receiver.h"

#include <utility>

#include "airplay/receiver/log_categories.h"
#include "airplay/support/base/ticks.h"
#include "airplay/support/net/socket_address.h"
#include "airplay/support/net/socket_io.h"
#include "utility/overloaded.h"

namespace airplay {
namespace {

using namespace std::chrono_literals;

// Negative: as much as the system allows, up to this. The buffered one is small so that what a flush
// makes stale is mostly still with the sender.
constexpr int kRealtimeReceiveBuffer = -512 * 1024;
constexpr int kBufferedReceiveBuffer = -16 * 1024;
constexpr int kControlReceiveBuffer = -8 * 1024;

constexpr int kAcceptTimeoutSeconds = 10;
constexpr auto kIdleWait = 5s;
constexpr int kMaxBufferedStepsPerWakeUp = 20;  // Then the control socket gets its turn.

}  // namespace

AudioReceiver::AudioReceiver(const StreamParameters& parameters, SessionAudio& audio, Handlers handlers)
    : parameters_(parameters),
      audio_(audio),
      handlers_(std::move(handlers)),
      buffered_(parameters.nodeBufferSize()),
      datagram_(kRTCPHeaderSize + parameters.nodeBufferSize()) {}

OSStatus AudioReceiver::Open(const sockaddr_ip& sender, int senderControlPort, SocketQoS qos) {
  qos_ = qos;
  AP_RETURN_IF_ERROR(parameters_.buffered() ? listener_.Open(sender, kBufferedReceiveBuffer)
                                            : dataSock_.Open(sender, kRealtimeReceiveBuffer, qos));
  AP_RETURN_IF_ERROR(rtcpSock_.Open(sender, kControlReceiveBuffer, qos));
  rtcpSock_.ConnectTo(senderControlPort);
  return kNoErr;
}

OSStatus AudioReceiver::Start() {
  if (thread_.running()) return kNoErr;
  return thread_.Start("AirPlayAudioReceiver", [this] {
    if (!parameters_.buffered() || AcceptBufferedConnection()) GeneralAudioThread();
    AP_LOG(gCoreLog, kLogLevelTrace, "General audio thread exit\n");
  });
}

void AudioReceiver::GeneralAudioThread() {
  while (const auto readable = thread_.Wait(DataSocketToWatch(), rtcpSock_.fd(), kIdleWait)) {
    if (!parameters_.buffered()) {
      if (readable->first) ReceiveRTP();
    } else if (readable->first || buffered_.hasPacket()) {
      ReceiveBuffered();
    }
    if (readable->second) ReceiveRTCP();
  }
}

bool AudioReceiver::AcceptBufferedConnection() {
  const uint64_t deadline = DeadlineAfterSeconds(kAcceptTimeoutSeconds);
  while (!connection_) {
    const std::chrono::milliseconds left(UpTicksToPollTimeout(deadline));
    const auto readable = thread_.Wait(listener_.fd(), -1, left);
    if (!readable || left == 0ms) return false;
    if (!readable->first) continue;
    const OSStatus err = listener_.AcceptSender(connection_);
    // The connection waits in the backlog, out of descriptors say, until the time-out if need be.
    if (err && err != kWouldBlockErr && !thread_.Wait(-1, -1, kSenderAcceptRest)) return false;
  }
  SocketSetQoS(connection_.get(), qos_);
  AP_LOG(gCoreLog, kLogLevelNotice, "Buffered audio receiver started\n");
  return true;
}

SocketRef AudioReceiver::DataSocketToWatch() const {
  if (!parameters_.buffered()) return dataSock_.fd();
  // With a packet waiting for room, not reading is what holds the sender back.
  return buffered_.hasPacket() ? -1 : connection_.get();
}

void AudioReceiver::ReceiveRTP() {
  ReceivedDatagram received;
  OSStatus err = dataSock_.Receive(datagram_, received);
  if (!err) {
    const auto port = static_cast<uint16_t>(SockAddrGetPort(received.sender));
    err = ProcessPacket(ByteView(datagram_).first(received.length), false, port);
  }
  if (err) AP_LOG(gStatsLog, kLogLevelVerbose, "GeneralAudioReceiveRTP  %#m\n", err);
}

void AudioReceiver::ReceiveBuffered() {
  for (int step = 0; step < kMaxBufferedStepsPerWakeUp; ++step) {
    if (!buffered_.hasPacket()) {
      const OSStatus err = ReadBuffered();
      if (err == EWOULDBLOCK) return;
      if (err) {
        AP_LOG(gCoreLog, kLogLevelNotice, "Connection error on RTP socket\n");
        connection_.reset();
        return;
      }
    }
    if (buffered_.hasPacket()) {
      const OSStatus err = ProcessPacket(buffered_.packet(), false);
      if (err == kNoMemoryErr) return;
      if (err && err != kSkipErr) {
        AP_LOG(gStatsLog, kLogLevelWarning, "%s  err = %d\n", "_bufProcessPacket", err);
      }
      buffered_.Next();
    }
  }
}

// One read. Any error but EWOULDBLOCK ends the connection.
OSStatus AudioReceiver::ReadBuffered() {
  size_t length = 0;
  if (const OSStatus err = SocketTransportRead(buffered_.wanted(), length, connection_.get())) {
    if (err != EWOULDBLOCK) {
      AP_LOG(gCoreLog, kLogLevelInfo, "%s  error reading packet = %d\n", "_bufReadPacket", err);
    }
    return err;
  }
  const OSStatus err = buffered_.Advance(length);
  if (err) {
    AP_LOG(gStatsLog, kLogLevelWarning, "%s: error reading packet length = %d\n", "_bufReadPacketLength",
           err);
  }
  return err == kSizeErr ? kNoErr : err;
}

void AudioReceiver::ReceiveRTCP() {
  ReceivedDatagram received;
  if (rtcpSock_.Receive(datagram_, received)) return;
  const bool realtime = !parameters_.buffered();
  std::visit(orvik::Overloaded{
                 [](const RTCPRefusal&) {},
                 [&](const RTCPTimeSyncPacket& response) {
                   handlers_.timeSyncResponse(response, received.arrivalTicks);
                 },
                 [&](const RTCPTimeAnnouncePacket& announce) { audio_.Announce(announce); },
                 [&](const RTCP_PTPTimeAnnouncePacket& announce) {
                   if (realtime) handlers_.ptpTimeAnnounce(announce);
                 },
                 [&](const RTCPRetransmitResponsePacket& resent) {
                   if (realtime) ProcessPacket(resent.rtpPacket, true);
                 },
                 [&](const RTCPFutileRetransmitResponsePacket& futile) {
                   audio_.AbortFutileRetransmits(futile.seq, UpTicks());
                 },
             },
             ParseRTCPPacket(ByteView(datagram_).first(received.length)));
}

OSStatus AudioReceiver::ProcessPacket(ByteView packet, bool isRetransmit, uint16_t sourcePort) {
  const PacketIntake::Result result = audio_.ReceivePacket(packet, isRetransmit, UpTicks(), sourcePort);
  for (const uint16_t seq : result.requests.seqs()) {
    if (!rtcpSock_.Send(MakeRetransmitRequest(seq))) audio_.CountRetransmitRequest();
  }
  return result.status;
}

}  // namespace airplay
