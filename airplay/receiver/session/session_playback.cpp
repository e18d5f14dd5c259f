#include "airplay/receiver/session/session_playback.h"

#include <cmath>
#include <thread>

#include "airplay/receiver/log_categories.h"

namespace airplay {
namespace {

constexpr int kMaxTimelineTries = 10;
constexpr std::chrono::milliseconds kTimelineRetryDelay{10};
constexpr double kMaxAnnounceDistanceSeconds = 2;

// An anchor can arrive just before PTP has settled on the grandmaster that it names.
OSStatus ConvertAnchorTime(const AirTunesClock* clock, const AirTunesTime& time, uint64_t& ticks) {
  int tries = 1;
  OSStatus err = AirTunesClock_ConvertNetworkTimeToUpTicks(clock, time, ticks);
  for (; err == kAirTunesClockError_TimelineIDMismatch && tries <= kMaxTimelineTries; ++tries) {
    std::this_thread::sleep_for(kTimelineRetryDelay);
    err = AirTunesClock_ConvertNetworkTimeToUpTicks(clock, time, ticks);
  }
  AP_LOG(gCoreLog, err ? kLogLevelNotice : kLogLevelInfo,
         "SetRateAndAnchorTime timeline %s after #%d tries\n", err ? "mismatch" : "match", tries);
  return err;
}

AirTunesTime TimeOf(const RTCP_PTPTimeAnnouncePacket& announce) {
  constexpr uint64_t kNanosPerSecond = 1'000'000'000;
  return {.timelineID = announce.grandmasterID,
          .secs = static_cast<int32_t>(announce.ptpNanos / kNanosPerSecond),
          .frac = announce.ptpNanos % kNanosPerSecond * (UINT64_MAX / kNanosPerSecond)};
}

}  // namespace

OSStatus AirPlayReceiverSessionReadAudio2(AirPlayReceiverSession& session, AirPlayStreamType type,
                                          const SessionAudio::ReadRequest& request, size_t& suppliedLength) {
  suppliedLength = 0;
  if (!IsAudioStream(type)) return kParamErr;
  const SessionAudio::ReadResult result = session.audio.Read(request, UpTicks());
  suppliedLength = result.length;
  if (result.skewForPlatform) {
    AirPlayReceiverSessionPlatformSetProperty(session, "skew", *result.skewForPlatform);
  }
  if (result.deselectSource) session.server.DeselectSource();
  return kNoErr;
}

OSStatus AirPlayReceiverSessionReadAudio(AirPlayReceiverSession& session, AirPlayStreamType type,
                                         uint32_t sampleTime, uint64_t hostTime, MutableByteView buffer) {
  size_t suppliedLength = 0;
  return AirPlayReceiverSessionReadAudio2(session, type, {sampleTime, hostTime, buffer, buffer.size()},
                                          suppliedLength);
}

OSStatus AirPlayReceiverSessionWriteAudio(ByteView audio) {
  AP_LOG(gStatsLog, kLogLevelNotice, "### Audio input buffer full: %zu > %zu\n", audio.size(), 0);
  return kNoSpaceErr;
}

OSStatus AirPlayReceiverSessionSetRateAndAnchorTime(AirPlayReceiverSession& session,
                                                    const AirPlayAnchor& anchor) {
  AP_LOG(gCoreLog, kLogLevelNotice,
         "SetRateAndAnchorTime inRate %u rtpTme %u netTime (timeline=%llx secs=%d flags=%x)\n", anchor.rate,
         anchor.rtpTime, anchor.netTime.timelineID, anchor.netTime.secs, anchor.netTime.flags);
  uint64_t anchorUpTicks = 0;
  if (anchor.rate != 0) {
    const OSStatus err = ConvertAnchorTime(session.airTunesClock.get(), anchor.netTime, anchorUpTicks);
    const std::optional<StreamParameters> stream = session.audio.snapshot().stream;
    if (err && stream && stream->buffered()) return err;
  }
  AnnouncePlaying(session, anchor.rate != 0);
  session.audio.SetAnchor(anchor, anchorUpTicks);
  return kNoErr;
}

void ProcessPTPTimeAnnounce(AirPlayReceiverSession& session, const RTCP_PTPTimeAnnouncePacket& announce) {
  // One anchor lasts until the next flush or pause; the announcements in between only repeat it.
  const SessionAudio::Snapshot audio = session.audio.snapshot();
  if (audio.announced && audio.anchor && audio.anchor->rate != 0) return;

  const AirTunesTime time = TimeOf(announce);
  const double distance = AirTunesClock_GetSynchronizedTime(session.airTunesClock.get()).SecondsSince(time);
  if (std::abs(distance) > kMaxAnnounceDistanceSeconds) {
    AP_LOG(gStatsLog, kLogLevelNotice, "%s: [Skipping] Possible bad anchor time - now - net:%f\n", __func__,
           distance);
    return;
  }
  if (AirPlayReceiverSessionSetRateAndAnchorTime(session,
                                                 {.rate = 1, .rtpTime = announce.rtpTime, .netTime = time})) {
    return;
  }
  session.audio.Announce({.rtpTime = announce.rtpTime, .rtpApply = announce.rtpApply});
}

OSStatus PauseAnchoredStream(AirPlayReceiverSession& session) {
  std::optional<AirPlayAnchor> anchor = session.audio.snapshot().anchor;
  if (!anchor) return kNoErr;
  anchor->rate = 0;
  return AirPlayReceiverSessionSetRateAndAnchorTime(session, *anchor);
}

uint32_t AirPlayReceiverSessionFlushAudio(AirPlayReceiverSession& session,
                                          std::optional<AirPlayFlushPoint> from, AirPlayFlushPoint until) {
  const std::optional<SessionAudio::FlushResult> flushed = session.audio.Flush(from, until);
  if (!flushed) {
    AP_LOG(gCoreLog, kLogLevelNotice, "### Not playing audio - nothing to flush\n");
    return 0;
  }
  session.audioReceiver->NoteFlush();

  Dictionary range;
  if (from) range.Set("fromSampleTime", from->ts + flushed->rtpOffsetActive);
  range.Set("untilSampleTime", until.ts + flushed->rtpOffsetActive);
  AirPlayReceiverSessionPlatformControl(session, from ? "flushFromAudio" : "flushAudio", {}, range);
  AnnouncePlaying(session, false);
  return flushed->lastPlayedTS;
}

void AirPlayReceiverSessionSetProgress(AirPlayReceiverSession& session, TrackTimingMetaData trackTime) {
  session.monitor.SetTrackTime(trackTime);
  AnnouncePlaying(session, true);
}

void AnnouncePlaying(AirPlayReceiverSession& session, bool playing) {
  if (session.isPlayingNow.exchange(playing) == playing) return;
  AirPlayReceiverSessionPlatformSetProperty(session, "client.playing", playing ? 1 : 0);
}

}  // namespace airplay
