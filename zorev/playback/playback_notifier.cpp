#include "zorev/playback/playback_notifier.h"

#include "zorev/common/log.h"
#include "zorev/common/packet.h"
#include "zorev/common/protocol.h"

namespace quarn {
namespace {

constexpr char kCmdNotifyContentServerError[] = "notifyContentServerError";

// 1 is the status of a track that has no fault.
bool isErrorStatus(IMediaPlayer::track_status_t status) { return status >= 0 && status <= 10 && status != 1; }

int convertTrackStatus(IMediaPlayer::track_status_t status) {
  QUARN_LOG_INFO("track_status={}", status);
  if (status == kTrackStatusServerError) return kErrorServer;
  if (status == kTrackStatusNetworkError) return kErrorNetwork;
  if (!isErrorStatus(status)) QUARN_LOG_ERROR("Invalid state : {}", status);
  return kErrorPlayback;
}

}  // namespace

const char* convertPlayerStateToString(IMediaPlayer::playstate_t state, const char* fallback) {
  using enum IMediaPlayer::playstate_t;
  switch (state) {
    case IDLE:
      return "IDLE";
    case PLAYING:
      return "PLAYING";
    case PAUSED:
      return "PAUSED";
    case BUFFERING:
      return "BUFFERING";
  }
  QUARN_LOG_ERROR("Invalid state : {}", static_cast<int>(state));
  return fallback;
}

void PlaybackNotifier::appNotifyMediaChanged(const Json& media_info) {
  if (media_info.isNull()) {
    QUARN_LOG_WARN("Not send NotifyMediaChanged(media_info is null)");
    return;
  }
  multiSendPacket(Json::Object{{kJsonCommand, kCmdNotifyMediaChanged}, {kJsonMediaInfo, media_info}});
}

void PlaybackNotifier::appNotifyPlayerStatusChanged(IMediaPlayer::playstate_t state, uint64_t progress_ms,
                                                    uint64_t duration_ms) {
  const bool idle = state == IMediaPlayer::playstate_t::IDLE;
  multiSendPacket(Json::Object{
      {kJsonCommand, kCmdNotifyPlayerStatusChanged},
      {kJsonPlayerState, convertPlayerStateToString(state, "INVALID")},
      {kJsonProgress, idle ? 0 : static_cast<int32_t>(progress_ms)},
      {kJsonDuration, idle ? 0 : static_cast<int32_t>(duration_ms)},
  });
}

void PlaybackNotifier::appNotifyPlaybackError(const IMediaPlayer::PlaybackError& error) {
  Json::Object packet = {{kJsonCommand, kCmdNotifyPlaybackError},
                         {kJsonErrorCode, convertTrackStatus(error.track_status)}};
  if (error.http_error_code != 0) {
    packet[kJsonDetails] =
        Json::Object{{kJsonSubCode, error.http_error_code}, {kJsonDescription, error.http_error_text}};
  }
  multiSendPacket(packet);
}

void PlaybackNotifier::appNotifyContentServerError(const HttpResponse& response) {
  Json::Object details = {{kJsonSubCode, response.status_code}};
  if (!response.body.empty()) details[kJsonDescription] = response.bodyText();
  const Json::Object packet = {
      {kJsonCommand, kCmdNotifyContentServerError}, {kJsonErrorCode, kErrorServer}, {kJsonDetails, details}};
  service_.sendMessage(kServiceClientcomm, kMsgSendPacket, broadcastBody(packet));
}

void PlaybackNotifier::speakerNotifyInterrupted(bool on) {
  const Json::Object packet = {{kJsonCommand, kCmdNotifyInterrupted}, {kJsonInterruptOn, on}};
  service_.sendMessage(kServiceSpeaker, kMsgSendPacket, broadcastBody(packet));
}

void PlaybackNotifier::speakerNotifyAudioFormatUpdated(const IMediaPlayer::AudioFormat& format) {
  const Json::Object packet = {
      {kJsonCommand, kCmdNotifyAudioFormatUpdated},   {kJsonMediaformat, format.media_format},
      {kJsonAudioCodec, format.audio_codec},          {kJsonStreamType, format.stream_type},
      {kJsonAudioChannels, format.channels},          {kJsonAudioBitPerSample, format.bits_per_sample},
      {kJsonAudioSamplingRate, format.sampling_rate}, {kJsonAudioBitrate, format.bit_rate},
  };
  service_.sendMessage(kServiceSpeaker, kMsgSpeakerNotifyAudioFormatUpdate, packet);
}

void PlaybackNotifier::multiSendPacket(const Json& packet) {
  const std::vector<std::string> receivers = {kServiceClientcomm, kServiceSpeaker};
  service_.sendMessage(receivers, kMsgSendPacket, broadcastBody(packet));
}

}  // namespace quarn
