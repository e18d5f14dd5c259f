// The requests that steer a stream while it plays.

#include <utility>

#include "airplay/receiver/log_categories.h"
#include "airplay/receiver/server/requests/handlers.h"
#include "airplay/receiver/session/session_playback.h"
#include "airplay/support/value/containers.h"

namespace airplay {
namespace {

// Reads an entry that must lie in its field's range. A 64-bit one travels as its signed bit pattern.
template <std::integral Field>
OSStatus Read(const Dictionary& dictionary, const char* key, Field& field) {
  OSStatus err = kNoErr;
  const int64_t value = CFDictionaryGetInt64(dictionary, key, &err);
  field = static_cast<Field>(value);
  if (!err && sizeof field < sizeof value && !std::in_range<Field>(value)) err = kRangeErr;
  return err;
}

std::optional<AirPlayFlushPoint> ReadFlushPoint(const Dictionary& range, const char* seqKey,
                                                const char* tsKey) {
  AirPlayFlushPoint point;
  if (Read(range, seqKey, point.seq) || Read(range, tsKey, point.ts)) return std::nullopt;
  return point;
}

HTTPStatus Flush(Request& request, std::optional<AirPlayFlushPoint> from, AirPlayFlushPoint until) {
  const uint32_t lastPlayed = AirPlayReceiverSessionFlushAudio(*request.connection.session, from, until);
  HTTPHeader_AddFieldF(request.response.header, "RTP-Info", "rtptime=%u", lastPlayed);
  return kHTTPStatus_OK;
}

OSStatus SetRateAndAnchorTime(const Request& request) {
  const std::optional<Dictionary> given = request.BodyDictionary();
  if (!given) return kParamErr;
  AirPlayAnchor anchor;
  AP_RETURN_IF_ERROR(Read(*given, "rate", anchor.rate));
  if (anchor.rate == 0) {
    anchor.netTime.flags = kAirTunesTimeFlag_Invalid;
  } else {
    AP_RETURN_IF_ERROR(Read(*given, "rtpTime", anchor.rtpTime));
    AP_RETURN_IF_ERROR(Read(*given, "networkTimeSecs", anchor.netTime.secs));
    AP_RETURN_IF_ERROR(Read(*given, "networkTimeFrac", anchor.netTime.frac));
    AP_RETURN_IF_ERROR(Read(*given, "networkTimeTimelineID", anchor.netTime.timelineID));
  }
  const AirPlayReceiverSessionRef& session = request.connection.session;
  return session ? AirPlayReceiverSessionSetRateAndAnchorTime(*session, anchor) : kNoErr;
}

}  // namespace

HTTPStatus requestProcessFlush(Request& request) {
  AP_LOG(gServerLog, kLogLevelNotice, "Flush (%##a)\n", request.peer());
  uint16_t seq = 0;
  uint32_t rtpTime = 0;
  if (HTTPParseRTPInfo(request.header.Text(), &seq, &rtpTime)) return kHTTPStatus_BadRequest;
  return Flush(request, std::nullopt, {seq, rtpTime});
}

HTTPStatus requestProcessFlushBuffered(Request& request) {
  const std::optional<Dictionary> range = request.BodyDictionary();
  const auto until = range ? ReadFlushPoint(*range, "flushUntilSeq", "flushUntilTS") : std::nullopt;
  if (!until) return kHTTPStatus_BadRequest;
  if (!request.connection.session) return kHTTPStatus_SessionNotFound;
  return Flush(request, ReadFlushPoint(*range, "flushFromSeq", "flushFromTS"), *until);
}

HTTPStatus requestProcessSetRateAndAnchorTime(Request& request) {
  AP_LOG(gServerLog, kLogLevelNotice, "SetRateAndAnchor (%##a)\n", request.peer());
  const OSStatus err = SetRateAndAnchorTime(request);
  if (err) AP_LOG(gServerLog, kLogLevelWarning, "SetRateAndAnchor err = %#m\n", err);
  return err ? kHTTPStatus_BadRequest : kHTTPStatus_OK;
}

HTTPStatus requestProcessFeedback(Request& request) {
  OSStatus err = kNoErr;
  const std::optional<Dictionary> feedback = request.BodyDictionary(&err);
  if (!feedback) {
    AP_LOG(gServerLog, kLogLevelWarning, "### Feedback failed: %#m, %#m\n", kHTTPStatus_BadRequest, err);
    return kHTTPStatus_BadRequest;
  }
  Dictionary answer;
  if (const AirPlayReceiverSessionRef& session = request.connection.session) {
    AirPlayReceiverSessionControl(*session, "updateFeedback", {}, feedback, &answer);
  }
  return answer.empty() ? kHTTPStatus_OK : request.AnswerPlist(std::move(answer));
}

HTTPStatus requestProcessAudioMode(Request& request) {
  if (request.body.empty()) return kHTTPStatus_BadRequest;
  const AirPlayReceiverSessionRef& session = request.connection.session;
  if (!session || session->params.isRemoteControlSession) return kHTTPStatus_SessionNotFound;
  const std::optional<Dictionary> given = request.BodyDictionary();
  const auto* mode = ValueView(DictionaryView(given).Find("audioMode")).As<std::string>();
  if (!mode) return kHTTPStatus_BadRequest;
  if (*mode != "default" && *mode != "moviePlayback") return kHTTPStatus_NotFound;

  const OSStatus err =
      AirPlayReceiverSessionSetProperty(*session, "audioMode", {}, *mode == "default" ? 0 : 1);
  if (err == kNotHandledErr) return kHTTPStatus_NotFound;
  return err ? kHTTPStatus_BadRequest : kHTTPStatus_OK;
}

}  // namespace airplay
