// SET_PARAMETER and GET_PARAMETER: volume, progress, track metadata and artwork.

#include <algorithm>
#include <utility>

#include "airplay/receiver/audio/volume.h"
#include "airplay/receiver/log_categories.h"
#include "airplay/receiver/server/device_description.h"
#include "airplay/receiver/server/requests/handlers.h"
#include "airplay/receiver/session/session_playback.h"
#include "airplay/receiver/wire/content_types.h"
#include "airplay/receiver/wire/dmap.h"
#include "airplay/receiver/wire/text_parameters.h"
#include "airplay/support/text/compare.h"
#include "airplay/support/text/printf.h"
#include "airplay/support/value/containers.h"

namespace airplay {
namespace {

// Artwork and metadata say from which RTP time on they hold.
HTTPStatus SetTimedProperty(Request& request, const char* property, const Value& value) {
  uint32_t rtpTime = 0;
  if (HTTPParseRTPInfo(request.header.Text(), nullptr, &rtpTime)) return kHTTPStatus_BadRequest;
  const OSStatus err =
      AirPlayReceiverSessionSetProperty(*request.connection.session, property, Value(rtpTime), value);
  return err ? kHTTPStatus_InternalServerError : kHTTPStatus_OK;
}

HTTPStatus SetArtwork(Request& request) {
  return SetTimedProperty(
      request, "artwork",
      Dictionary{{"artworkMIMEType", request.ContentType()},
                 {"artworkData", request.body.empty() ? Value() : Value::Data(request.body)}});
}

HTTPStatus requestProcessSetParameterDMAP(Request& request) {
  std::optional<Dictionary> metadata = ParseDMAPMetadata(request.body);
  if (!metadata) return kHTTPStatus_BadRequest;
  request.connection.session->monitor.SetLiveBroadcast(CFDictionaryGetInt64(metadata, "isStream") != 0);
  return SetTimedProperty(request, "metaData", std::move(*metadata));
}

HTTPStatus SetNamedProperty(Request& request) {
  OSStatus err = kNoErr;
  const std::optional<Dictionary> given = request.BodyDictionary(&err);
  const Value* property = given ? CFDictionaryGetTypedValue(given, "property", CFTypeID::kString) : nullptr;
  HTTPStatus status = kHTTPStatus_BadRequest;
  if (property) {
    const Value value = ValueView(given->Find("value")).Copy().value_or(Value());
    err = AirPlayReceiverSessionSetProperty(*request.connection.session, *property->As<std::string>(),
                                            given->Find("qualifier"), value);
    if (!err) return kHTTPStatus_OK;
    status = kHTTPStatus_UnprocessableEntity;
  }
  AP_LOG(gServerLog, kLogLevelNotice, "### Set property '%@' failed: %#m, %#m\n", property, status,
         err ? err : kParamErr);
  return status;
}

// Muting is not remembered, so that the next session does not start silent.
void RememberVolume(AirPlayReceiverServer& server, double decibels) {
  if (decibels == kAirTunesSilenceVolumeDB) return;
  server.volume = static_cast<float>(decibels);
  AP_LOG(gServerLog, kLogLevelInfo, "%s:server volume set to %.1f\n", __func__, decibels);
}

HTTPStatus SetVolume(Request& request, std::string_view text) {
  const std::optional<float> decibels = ParseVolumeParameter(text);
  if (!decibels) return kHTTPStatus_HeaderFieldNotValid;
  AP_LOG(gServerLog, kLogLevelInfo, "%s: dbVolume = %.1f\n", __func__, *decibels);
  if (AirPlayReceiverSessionPlatformSetProperty(*request.connection.session, "volume", *decibels)) {
    return kHTTPStatus_InternalServerError;
  }
  RememberVolume(request.server, *decibels);
  return kHTTPStatus_OK;
}

HTTPStatus SetTextParameter(Request& request, std::string_view line) {
  AirPlayReceiverSession& session = *request.connection.session;
  const std::optional<TextParameter> parameter = ParseTextParameter(line);
  if (!parameter) return kHTTPStatus_ParameterNotUnderstood;
  if (EqualsIgnoringCase(parameter->name, "volume") && !session.params.isRemoteControlSession) {
    return SetVolume(request, parameter->value);
  }
  if (!EqualsIgnoringCase(parameter->name, "progress")) return kHTTPStatus_ParameterNotUnderstood;

  const std::optional<ProgressParameter> progress = ParseProgressParameter(parameter->value);
  if (!progress) return kHTTPStatus_HeaderFieldNotValid;
  AirPlayReceiverSessionSetProgress(session, {progress->start, progress->end});
  return kHTTPStatus_OK;
}

double CurrentVolume(Request& request) {
  const PropertyAnswer answer =
      AirPlayReceiverSessionPlatformCopyProperty(*request.connection.session, "volume");
  const std::optional<double> reported = ReadVolumeDB(answer.value);
  if (!reported) return request.server.volume != 0 ? request.server.volume : kAirTunesDefaultVolumeDB;
  if (*reported == kAirTunesSilenceVolumeDB) return *reported;
  const double decibels = std::clamp(*reported, kAirTunesMinVolumeDB, kAirTunesMaxVolumeDB);
  RememberVolume(request.server, decibels);
  return decibels;
}

}  // namespace

HTTPStatus requestProcessSetParameter(Request& request) {
  if (!request.header.Field("Content-Type") && request.body.empty()) return kHTTPStatus_OK;
  if (strnicmp_prefix(request.ContentType(), "image/") == 0) return SetArtwork(request);
  if (request.HasContentType(kMIMEType_DMAP)) return requestProcessSetParameterDMAP(request);
  if (request.HasPlistContentType()) return SetNamedProperty(request);
  if (!request.HasContentType(kMIMEType_TextParameters)) return kHTTPStatus_HeaderFieldNotValid;

  for (const std::string_view line : SplitParameterLines(AsText(request.body))) {
    if (const HTTPStatus status = SetTextParameter(request, line); status != kHTTPStatus_OK) return status;
  }
  return kHTTPStatus_OK;
}

HTTPStatus requestProcessGetParameter(Request& request) {
  if (!request.header.Field("Content-Type")) return kHTTPStatus_BadRequest;
  if (!request.HasContentType(kMIMEType_TextParameters)) return kHTTPStatus_HeaderFieldNotValid;

  // Senders ask for one name at a time; of several, only the last is answered.
  std::string answer;
  for (const std::string_view name : SplitParameterLines(AsText(request.body))) {
    if (EqualsIgnoringCase(name, "volume")) {
      answer = StringF("volume: %f\r\n", CurrentVolume(request));
    } else if (EqualsIgnoringCase(name, "name")) {
      answer = StringF("name: %s\r\n", AirPlayGetDeviceName(request.server));
    } else {
      return kHTTPStatus_ParameterNotUnderstood;
    }
  }
  return answer.empty() ? kHTTPStatus_OK : request.Answer(kMIMEType_TextParameters, AsBytes(answer));
}

}  // namespace airplay
