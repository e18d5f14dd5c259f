#include "airplay/receiver/session/session_platform.h"

#include <cmath>
#include <utility>

#include "airplay/receiver/audio/volume.h"
#include "airplay/receiver/log_categories.h"
#include "airplay/receiver/session/session_playback.h"
#include "airplay/receiver/wire/stream_description.h"
#include "airplay/support/value/containers.h"

namespace airplay {
namespace {

constexpr int kAudioThreadPriority = 61;
constexpr double kDefaultDuckingSeconds = 0.5;
constexpr double kDefaultDuckedVolumeDB = -13.9794;
constexpr double kDefaultUnduckedVolumeDB = -6.0206;

// The zones share one player and one volume, which a sender must leave alone while another zone plays.
bool AnotherZonePlays(AirPlayReceiverSession& session) {
  return !session.platform.hasOutput && session.server.Output().IsInUse();
}

bool ReachesThePlayer(std::string_view property) {
  return property == "metaData" || property == "artwork" || property == "progress" ||
         property == "client.playing";
}

AirPlayAudioStreamPlatformContext ReadStreamContext(const Dictionary& stream) {
  const auto format = static_cast<AirPlayAudioFormat>(CFDictionaryGetInt64(stream, "audioFormat"));
  const auto* audioType = ValueView(stream.Find("audioType")).As<std::string>();
  return {.type = GetStreamType(stream),
          .format = format != 0 ? format : kAirPlayAudioFormat_ALAC_44KHz_16Bit_Stereo,
          .input = CFDictionaryGetInt64(stream, "input") != 0,
          .loopback = CFDictionaryGetInt64(stream, "audioLoopback") != 0,
          .audioType = audioType ? *audioType : "default",
          .vocoderSampleRate = CFDictionaryGetDouble(stream.Find("vocoderInfo"), "sampleRate")};
}

// Calls `visit` for each audio stream in the request. kTypeErr at the first element that is no dictionary.
OSStatus ForEachAudioStream(DictionaryView request, const std::function<void(const Dictionary&)>& visit) {
  for (const Value& element : GetStreams(request)) {
    const Dictionary* stream = element.As<Dictionary>();
    if (!stream) return kTypeErr;
    if (const AirPlayStreamType type = GetStreamType(*stream); IsAudioStream(type)) {
      visit(*stream);
    } else if (type != AirPlayStreamType::kRemoteControl) {
      AP_LOG(gPlatformLog, kLogLevelNotice, "### Unsupported stream type %d\n", type);
    }
  }
  return kNoErr;
}

void ApplyServerVolume(AudioStream& stream, const SessionHost& server) {
  stream.SetProperty("volume", server.volume != 0 ? double{server.volume} : kAirTunesDefaultVolumeDB);
}

OSStatus CreateStream(AirPlayReceiverSession& session, const AirPlayAudioStreamPlatformContext& context) {
  SessionHost& server = session.server;
  AP_LOG(gPlatformLog, kLogLevelNotice, "Main audio setting up %s for %@, input %s, loopback %s, volume:%f\n",
         AirPlayAudioFormatToString(context.format), Value(context.audioType), context.input ? "yes" : "no",
         context.loopback ? "yes" : "no", server.volume);
  const auto format = AirPlayAudioFormatToPCM(context.format);
  if (!format) return kUnsupportedErr;

  auto stream = std::make_unique<AudioStream>(server.Output());
  stream->SetFormat(*format);
  stream->SetOutputCallback([&session, type = context.type, loopBack = context.input && context.loopback](
                                uint32_t sampleTime, uint64_t hostTime, MutableByteView buffer) {
    const OSStatus err = AirPlayReceiverSessionReadAudio(session, type, sampleTime, hostTime, buffer);
    if (!err && loopBack) AirPlayReceiverSessionWriteAudio(buffer);
  });

  Dictionary properties = {{"streamType", static_cast<uint32_t>(context.type)},
                           {"threadName", "AirPlayAudioMain"},
                           {"threadPriority", kAudioThreadPriority},
                           {"input", context.input},
                           {"audioType", context.audioType}};
  if (server.multiZoneAudioHint) properties.Set("audioHint", *server.multiZoneAudioHint);
  for (const auto& [name, value] : properties) {
    AP_RETURN_IF_ERROR(stream->SetProperty(*name.As<std::string>(), value));
  }
  if (context.vocoderSampleRate > 0) stream->SetProperty("vocoderSampleRate", context.vocoderSampleRate);
  session.platform.volumeDeferred = AnotherZonePlays(session);
  if (!session.platform.volumeDeferred) ApplyServerVolume(*stream, server);

  session.platform.stream = std::move(stream);
  return kNoErr;
}

// Makes the output follow what has been asked for.
OSStatus UpdateStreams(AirPlayReceiverSession& session) {
  AirPlayReceiverPlatformSessionData& data = session.platform;
  if (data.mainAudioCtx && !data.stream) AP_RETURN_IF_ERROR(CreateStream(session, *data.mainAudioCtx));
  if (!data.mainAudioCtx && data.stream) {
    data.stream.reset();
    data.hasOutput = false;
    AP_LOG(gPlatformLog, kLogLevelNotice, "Main audio torn down\n");
  }
  if (!data.sessionStarted || !data.stream || data.stream->started()) return kNoErr;
  const OSStatus err = data.stream->Start();
  data.hasOutput = !err;
  if (err) {
    AP_LOG(gPlatformLog, kLogLevelWarning, "### Main audio start failed: %#m\n", err);
    return err;
  }
  // Until now the sender's volume has reached only the preferences. Without one, the zone that played when
  // this one set up has gone, and left its own volume behind.
  const bool deferred = std::exchange(data.volumeDeferred, false);
  if (data.volume) {
    data.stream->SetProperty("volume", *data.volume);
  } else if (deferred) {
    ApplyServerVolume(*data.stream, session.server);
  }
  return kNoErr;
}

OSStatus TearDownStreams(AirPlayReceiverSession& session, DictionaryView request) {
  auto& context = session.platform.mainAudioCtx;
  if (GetStreams(request).empty()) context.reset();
  const OSStatus err = ForEachAudioStream(request, [&context](const Dictionary&) { context.reset(); });
  // Also after a bad element: the session drops the streams listed before it, and the output must follow.
  if (!context) UpdateStreams(session);
  return err;
}

OSStatus SetUpStreams(AirPlayReceiverSession& session, DictionaryView request) {
  auto& context = session.platform.mainAudioCtx;
  OSStatus err = ForEachAudioStream(
      request, [&context](const Dictionary& stream) { context = ReadStreamContext(stream); });
  if (!err) err = UpdateStreams(session);
  if (err) TearDownStreams(session, request);
  return err;
}

double DuckingSeconds(DictionaryView params) {
  OSStatus err = kNoErr;
  const double milliseconds = CFDictionaryGetDouble(params, "durationMs", &err);
  return err || milliseconds < 0 ? kDefaultDuckingSeconds : milliseconds / 1000;
}

OSStatus DuckAudio(AirPlayReceiverSession& session, DictionaryView params) {
  const double volume = ReadVolumeDB(params.Find("volume")).value_or(kDefaultDuckedVolumeDB);
  if (!session.delegate.duckAudio_f) {
    session.platform.lastDuckedVolume =
        ReadVolumeDB(AirPlayReceiverSessionPlatformCopyProperty(session, "volume").value);
    return AirPlayReceiverSessionPlatformSetProperty(session, "volume", volume);
  }
  const double seconds = DuckingSeconds(params);
  AP_LOG(gPlatformLog, kLogLevelNotice, "Delegating ducking of audio to %f within %f seconds\n", volume,
         seconds);
  session.delegate.duckAudio_f(seconds, volume);
  return kNoErr;
}

OSStatus UnduckAudio(AirPlayReceiverSession& session, DictionaryView params) {
  if (!session.delegate.unduckAudio_f) {
    const double volume =
        std::exchange(session.platform.lastDuckedVolume, std::nullopt).value_or(kDefaultUnduckedVolumeDB);
    return AirPlayReceiverSessionPlatformSetProperty(session, "volume", volume);
  }
  const double seconds = DuckingSeconds(params);
  AP_LOG(gPlatformLog, kLogLevelNotice, "Delegating unducking of audio within %f seconds\n", seconds);
  session.delegate.unduckAudio_f(seconds);
  return kNoErr;
}

}  // namespace

PropertyAnswer AirPlayReceiverSessionPlatformCopyProperty(AirPlayReceiverSession& session,
                                                          std::string_view property, ValueView qualifier) {
  if (session.params.isRemoteControlSession) return {};
  PropertyAnswer answer = session.server.delegateQ.CopyProperty(session.delegate, property, qualifier);
  if (answer.status && property == "volume" && session.platform.stream) {
    return session.platform.stream->CopyProperty(property);
  }
  return answer;
}

OSStatus AirPlayReceiverSessionPlatformSetProperty(AirPlayReceiverSession& session, std::string_view property,
                                                   const Value& value, ValueView qualifier) {
  if (session.params.isRemoteControlSession) return kNoErr;
  if (property == "volume") {
    AirPlayReceiverPlatformSessionData& data = session.platform;
    if (const std::optional<double> decibels = ReadVolumeDB(value)) data.volume = decibels;
    if (data.stream && data.stream->started()) {
      const double decibels = CFGetDouble(value);
      AP_LOG(gPlatformLog, kLogLevelTrace, "Setting volume to dB=%f, linear=%f\n", decibels,
             VolumeDBToLinear(decibels));
      return data.stream->SetProperty(property, value);
    }
  }
  if (ReachesThePlayer(property) && AnotherZonePlays(session)) return kNoErr;
  return session.server.delegateQ.SetProperty(session.delegate, property, qualifier, value);
}

OSStatus AirPlayReceiverSessionPlatformControl(AirPlayReceiverSession& session, std::string_view command,
                                               ValueView qualifier, DictionaryView params,
                                               Dictionary* response) {
  const bool hasAudio = !session.params.isRemoteControlSession;
  if (command == "duckAudio") return DuckAudio(session, params);
  if (command == "unduckAudio") return UnduckAudio(session, params);
  if (command == "setUpStreams") return hasAudio ? SetUpStreams(session, params) : kNoErr;
  if (command == "tearDownStreams") return hasAudio ? TearDownStreams(session, params) : kNoErr;
  if (command == "startSession") {
    session.platform.sessionStarted = true;
    return UpdateStreams(session);
  }
  return session.server.delegateControlQ.Control(session.delegate, command, qualifier, params, response);
}

void AirPlayReceiverSessionPlatformFinalize(AirPlayReceiverSession& session) {
  session.platform.sessionStarted = false;
  TearDownStreams(session, nullptr);
}

}  // namespace airplay
