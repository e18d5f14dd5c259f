#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

#include "airplay/receiver/clock/airtunes_clock.h"
#include "airplay/receiver/stream/anchor_timeline.h"
#include "airplay/receiver/stream/announce_timeline.h"
#include "airplay/receiver/stream/packet_decoder.h"
#include "airplay/receiver/stream/packet_intake.h"
#include "airplay/receiver/stream/renderer.h"

namespace airplay {

// Everything between a session's sockets and its output, without sockets, threads or a clock of its own:
// packets and timing go in, PCM comes out. It lasts as long as the session, while streams come and go.
//
// One mutex guards all of it, shared by the receive thread, the output's thread, requests and the timer.
// What must be done outside that lock is returned to the caller. `now` is up-ticks.
class SessionAudio {
 public:
  struct ReadRequest {
    uint32_t sampleTime = 0;  // The output's own count of the buffer's first frame,
    uint64_t hostTime = 0;    // and the up-ticks at which that frame will be heard.
    std::span<uint8_t> buffer;
    size_t minLength = 0;
  };

  struct ReadResult {
    size_t length = 0;
    std::optional<double> skewForPlatform;
    bool deselectSource = false;
  };

  struct FlushResult {
    uint32_t lastPlayedTS = 0;
    uint32_t rtpOffsetActive = 0;
  };

  struct Snapshot {
    std::optional<StreamParameters> stream;
    std::optional<AirPlayAnchor> anchor;  // Present once the anchor model is in charge.
    bool announced = false;
    uint32_t rtpOffsetActive = 0;
    uint32_t receiveCount = 0;
    uint32_t lastPlayedTS = 0;
    StreamStatistics statistics;
  };

  SessionAudio();
  ~SessionAudio();

  // `clock` is null in a session without a timing protocol.
  OSStatus Open(const StreamParameters& parameters, std::unique_ptr<AudioDecryptor> decryptor,
                std::shared_ptr<const AirTunesClock> clock);
  void Close();

  void SetPlatformAdjustsSkew(bool enabled);
  void SetLatencyOffset(uint32_t samples);

  // `sourcePort` as for PacketIntake::ProcessPacket.
  PacketIntake::Result ReceivePacket(std::span<const uint8_t> packet, bool isRetransmit, uint64_t now,
                                     uint16_t sourcePort = 0);
  void CountRetransmitRequest();
  void AbortFutileRetransmits(uint16_t seq, uint64_t now);

  // RECORD's "RTP-Info": where the sender's realtime stream begins.
  void ExpectStart(AirPlayFlushPoint start);
  // From the connected control socket, which only the sender's control port reaches.
  void Announce(const RTCPTimeAnnouncePacket& announce);
  void SetAnchor(const AirPlayAnchor& anchor, uint64_t anchorUpTicks);

  // Nothing when no stream is open.
  std::optional<FlushResult> Flush(std::optional<AirPlayFlushPoint> from, AirPlayFlushPoint until);

  ReadResult Read(const ReadRequest& request, uint64_t now);

  Snapshot snapshot() const;

 private:
  struct Stream;

  bool FollowTimeline(const ReadRequest& request, uint64_t now, ReadResult& result);
  void CountGlitches(int glitches);
  void LogBufferLevel();

  mutable std::mutex mutex_;
  StreamStatistics statistics_;
  PlayoutClock playout_;
  AnnounceTimeline announces_{playout_};
  std::optional<AnchorTimeline> anchor_;
  uint32_t audioLatencyOffset_ = 0;
  std::unique_ptr<Stream> stream_;
};

}  // namespace airplay
