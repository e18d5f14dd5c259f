#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "airplay/receiver/session/session.h"

// What moves a session's audio: the output's reads, and the sender's anchors, flushes and pauses.

namespace airplay {

// For the output's thread: the PCM that is heard from `hostTime` on. At least `minLength` bytes are
// supplied, with silence where there is nothing to play. It neither allocates nor waits for the network.
OSStatus AirPlayReceiverSessionReadAudio2(AirPlayReceiverSession& session, AirPlayStreamType type,
                                          const SessionAudio::ReadRequest& request, size_t& suppliedLength);
OSStatus AirPlayReceiverSessionReadAudio(AirPlayReceiverSession& session, AirPlayStreamType type,
                                         uint32_t sampleTime, uint64_t hostTime, MutableByteView buffer);

// Audio for the sender. This receiver has no path to send it on, so the answer is always kNoSpaceErr.
OSStatus AirPlayReceiverSessionWriteAudio(ByteView audio);

// Puts the stream on the anchor model for good. For the HTTP queue and the stream's receive thread.
OSStatus AirPlayReceiverSessionSetRateAndAnchorTime(AirPlayReceiverSession& session,
                                                    const AirPlayAnchor& anchor);
void ProcessPTPTimeAnnounce(AirPlayReceiverSession& session, const RTCP_PTPTimeAnnouncePacket& announce);

// Falls silent ahead of the sender, if the stream is anchored. Any other stream is left to play out,
// because its sender would never send the anchor that ends the pause. For the HTTP queue.
OSStatus PauseAnchoredStream(AirPlayReceiverSession& session);

// FLUSH, and with a `from` point FLUSHBUFFERED. Answers the RTP time last played. For the HTTP queue.
uint32_t AirPlayReceiverSessionFlushAudio(AirPlayReceiverSession& session,
                                          std::optional<AirPlayFlushPoint> from, AirPlayFlushPoint until);

// For any thread.
void AirPlayReceiverSessionSetProgress(AirPlayReceiverSession& session, TrackTimingMetaData trackTime);
void AnnouncePlaying(AirPlayReceiverSession& session, bool playing);

}  // namespace airplay
