#include "airplay/platform/raopd_delegates.h"

#include <algorithm>
#include <functional>

#include "airplay/receiver/audio/volume.h"
#include "airplay/support/value/containers.h"
#include "airplay/support/value/conversions.h"

namespace airplay {

constinit LogCategory gAppLog{"AtApp", "Raopd"};

namespace {

constexpr int kPlatformPowerState = 2;
constexpr int kBufferedAudioSize = 8 * 1024 * 1024;
constexpr char kPreviousVolume[] = "PreviousVolume";

// Of use only to a device with a display.
constexpr std::string_view kIgnoredSessionProperties[] = {"SupportedUIElements", "airplayMode",
                                                          "airplayClocking", "format", "client_ip"};

void LogUnhandled(const char* function, std::string_view name) {
  AP_LOG(gAppLog, kLogLevelInfo, "<- %s Unhandled %@... \n", function, Value(name));
}

PropertyAnswer Unhandled(const char* function, std::string_view property) {
  LogUnhandled(function, property);
  return kPropertyNotHandled;
}

OSStatus RaopdPlatformControl(std::string_view command, ValueView, DictionaryView params,
                              Dictionary* response) {
  AP_LOG(gAppLog, kLogLevelNotice, "*********** %s:%@ param:%@ outParams:%p Unhandled\n", __func__,
         Value(command), params, static_cast<const void*>(response));
  if (response) *response = {};
  return kNotHandledErr;
}

OSStatus RaopdSessionControl(std::string_view command, ValueView, DictionaryView, Dictionary*) {
  if (command != "flushAudio") {
    LogUnhandled(__func__, command);
    return kNotHandledErr;
  }
  AP_LOG(gAppLog, kLogLevelNotice, "Flush audio control request\n");
  return kNoErr;
}

const std::string* FindText(DictionaryView dictionary, const char* key) {
  return ValueView(dictionary.Find(key)).As<std::string>();
}

void ReportMetadata(OVContext& context, DictionaryView metadata) {
  CurrentTrack& track = context.track();
  if (const auto* album = FindText(metadata, "album")) track.orvik_metadata_set_album(*album);
  if (const auto* artist = FindText(metadata, "artist")) track.orvik_metadata_set_artist(*artist);
  if (const auto* title = FindText(metadata, "title")) track.orvik_metadata_set_title(*title);
  context.commands().orvik_metadata_flush();

  if (const Value* number = metadata.Find("trackNumber")) {
    AP_LOG(gAppLog, kLogLevelInfo, "Track:%@\n", number);
  }
  if (const Value* total = metadata.Find("totalTracks")) AP_LOG(gAppLog, kLogLevelInfo, "Total:%@\n", total);
  if (const Value* live = metadata.Find("isStream")) {
    AP_LOG(gAppLog, kLogLevelInfo, "Radio/Live:%s\n", CFGetInt64(live) != 0 ? "Yes" : "No");
  }
}

void ReportArtwork(OVContext& context, DictionaryView artwork) {
  const std::string* type = FindText(artwork, "artworkMIMEType");
  const Bytes* picture = ValueView(artwork.Find("artworkData")).As<Bytes>();
  if (!type || !picture) return;
  context.commands().orvik_metadata_set_artwork(*type, *picture);
  context.commands().orvik_metadata_flush();
}

void ReportProgress(OVContext& context, DictionaryView progress) {
  if (const Value* elapsed = progress.Find("elapsedTime")) {
    context.commands().orvik_set_elapsed_time(CFGetDouble(elapsed));
  }
  if (const Value* duration = progress.Find("duration")) {
    context.track().orvik_metadata_set_track_duration(CFGetDouble(duration));
    context.commands().orvik_metadata_flush();
  }
}

}  // namespace

AirPlayReceiverPlatformDelegate RaopdDelegates::ForPlatform() {
  return {.copyProperty_f = std::bind_front(&RaopdDelegates::RaopdPlatformCopyProperty, this),
          .setProperty_f = std::bind_front(&RaopdDelegates::RaopdPlatformSetProperty, this),
          .control_f = RaopdPlatformControl};
}

AirPlayReceiverServerDelegate RaopdDelegates::ForServer(int zone) {
  AirPlayReceiverServerDelegate delegate;
  delegate.copyProperty_f = std::bind_front(&RaopdDelegates::RaopdServerCopyProperty, this, zone);
  delegate.setProperty_f = std::bind_front(&RaopdDelegates::RaopdServerSetProperty, this, zone);
  delegate.sessionCreated_f = std::bind_front(&RaopdDelegates::RaopdServerSessionCreated, this, zone);
  return delegate;
}

std::optional<int> RaopdDelegates::TakeAirPlayPort() {
  const std::lock_guard lock(pools_mutex_);
  return airplay_ports_.ports.nextReusablePort();
}

PropertyAnswer RaopdDelegates::RaopdPlatformCopyProperty(std::string_view property, ValueView) const {
  if (property == "ptpPowerState") return {kPlatformPowerState};
  if (property == "homeIntegrationData") return {preferences_.Get(property)};
  return Unhandled(__func__, property);
}

OSStatus RaopdDelegates::RaopdPlatformSetProperty(std::string_view property, ValueView, const Value& value) {
  return property == "homeIntegrationData" ? preferences_.Set(property, value)
                                           : Unhandled(__func__, property).status;
}

PropertyAnswer RaopdDelegates::RaopdServerCopyProperty(int zone, std::string_view property, ValueView) {
  if (property == "name") return {preferences_.GetForZone(zone, property)};
  if (property == "audioJackStatus") return {"connected; type=analog"};
  if (property == "Password") {
    std::optional<Value> own = preferences_.GetForZone(zone, property);
    return {own ? std::move(own) : preferences_.Get(property)};
  }

  NamedPool* pool = FindPool(property);
  if (!pool) return Unhandled(__func__, property);
  const std::lock_guard lock(pools_mutex_);
  const std::optional<Value> port = pool->ports.nextReusablePort();
  AP_LOG(gAppLog, kLogLevelNotice, "[%@-%s]: -------- %@\n", Value(zone), pool->label, port);
  return {port};
}

OSStatus RaopdDelegates::RaopdServerSetProperty(int zone, std::string_view property, ValueView,
                                                const Value& value) {
  // A sender that is told the change failed must not find it made.
  if (property == "name" || property == "Password") return preferences_.StoreForZone(zone, property, value);

  NamedPool* pool = FindPool(property);
  if (!pool) return Unhandled(__func__, property).status;
  const std::lock_guard lock(pools_mutex_);
  pool->ports.HandBack(static_cast<int>(CFGetInt64(value)));
  AP_LOG(gAppLog, kLogLevelNotice, "[%@-%s]: ++++++++ %@\n", Value(zone), pool->label, value);
  return kNoErr;
}

void RaopdDelegates::RaopdServerSessionCreated(int zone, AirPlayReceiverSession& session) {
  AirPlayReceiverSessionDelegate delegate;
  delegate.copyProperty_f = std::bind_front(&RaopdDelegates::RaopdSessionCopyProperty, this, zone);
  delegate.setProperty_f = std::bind_front(&RaopdDelegates::RaopdSessionSetProperty, this, zone);
  delegate.control_f = RaopdSessionControl;
  AirPlayReceiverSessionSetDelegate(session, std::move(delegate));
  context_.orvik_set_session(session);
}

PropertyAnswer RaopdDelegates::RaopdSessionCopyProperty(int zone, std::string_view property,
                                                        ValueView) const {
  if (property == "modes") return {};
  if (property == "ptpPowerState") return {0};
  if (property == "rtpSkewPlatformAdjust") return {false};
  if (property == "bufferedAudioSize") return {kBufferedAudioSize};
  if (property != "volume") return Unhandled(__func__, property);

  if (CFGetDouble(preferences_.GetForZone(zone, kPreviousVolume)) == 0) {
    AP_LOG(gAppLog, kLogLevelInfo, "********* VOLUME NOT PRESENT USING:%.2f *************\n", 0.1);
  }
  return {context_.volume().orvik_volume_to_db()};
}

OSStatus RaopdDelegates::RaopdSessionSetProperty(int zone, std::string_view property, ValueView,
                                                 const Value& value) {
  if (property == "volume") {
    // Only while no audio runs: a running stream takes the volume itself.
    const std::optional<double> decibels = ReadVolumeDB(value);
    return decibels ? preferences_.SetForZone(zone, kPreviousVolume, VolumeDBToLinear(*decibels)) : kParamErr;
  }
  if (property == "metaData") {
    ReportMetadata(context_, value);
  } else if (property == "artwork") {
    ReportArtwork(context_, value);
  } else if (property == "progress") {
    ReportProgress(context_, value);
  } else if (property == "client.playing") {
    context_.commands().orvik_notify_playing(CFGetInt64(value) != 0);
  } else if (!std::count(std::begin(kIgnoredSessionProperties), std::end(kIgnoredSessionProperties),
                         property)) {
    AP_LOG(gAppLog, kLogLevelNotice, "*********** %s:%@ Unhandled [%p]\n", __func__, Value(property), this);
    return kNotHandledErr;
  }
  return kNoErr;
}

RaopdDelegates::NamedPool* RaopdDelegates::FindPool(std::string_view property) {
  for (NamedPool* pool : {&airplay_ports_, &relay_ports_}) {
    if (pool->property == property) return pool;
  }
  return nullptr;
}

}  // namespace airplay
