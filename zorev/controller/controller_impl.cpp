/*
 * Builds JSON command packets from method calls and turns arriving JSON packets into delegate
 * calls. Starting and stopping the service goes through sendUnlessInState, which consults the
 * cached service state; the other commands go through sendRequest, which numbers them so that a
 * later result packet can be matched by id. Arriving texts enter at onReceivePacket, which chooses
 * by command name. Handlers that keep a value store it before they call the delegate, so a getter
 * used inside the callback already gives the new value. The end of a connection resets both the
 * cache and the numbering.
 */
#include "zorev/controller/controller_impl.h"

#include <algorithm>
#include <optional>

#include "zorev/common/log.h"
#include "zorev/common/packet.h"
#include "zorev/common/protocol.h"
#include "zorev/framework/weak_singleton.h"

namespace quarn {
namespace {

constexpr size_t kMaxNameSize = 255;

Json volumeJson(double level, bool mute) { return Json::Object{{kJsonLevel, level}, {kJsonMute, mute}}; }

// Negative input becomes 0 before the cast, which would otherwise turn -1 into an enormous
// unsigned number; 1500 stays 1500.
uint64_t readMilliseconds(const Json& value) { return static_cast<uint64_t>(std::max(value.asInt(), 0)); }

MediaInfo::Image readImage(const Json& image) {
  return {image["url"].asString(), image["width"].asInt(), image["height"].asInt()};
}

MediaInfo readMediaInfo(const Json& metadata) {
  const Json& images = metadata["images"];
  return {
      .title = metadata["title"].asString(),
      .artists = metadata["artists"].asStrings(),
      .album_title = metadata["albumTitle"].asString(),
      .duration = readMilliseconds(metadata[kJsonDuration]),
      .low = readImage(images["low"]),
      .medium = readImage(images["medium"]),
      .high = readImage(images["high"]),
  };
}

AudioFormat readAudioFormat(const Json& packet) {
  return {
      .media_format = packet[kJsonMediaformat].asInt(),
      .audio_codec = packet[kJsonAudioCodec].asInt(),
      .stream_type = packet[kJsonStreamType].asInt(),
      .channels = packet[kJsonAudioChannels].asInt(),
      .bits_per_sample = packet[kJsonAudioBitPerSample].asInt(),
      .sampling_rate = packet[kJsonAudioSamplingRate].asInt(),
      .bitrate = packet[kJsonAudioBitrate].asInt(),
  };
}

// The match is exact and case-sensitive. Other text gives nullopt, on which handlePlayerStatus
// drops the whole packet.
std::optional<PlaybackState> playbackStateFromText(std::string_view text) {
  if (text == "IDLE") return PlaybackState::IDLE;
  if (text == "BUFFERING") return PlaybackState::BUFFERING;
  if (text == "PLAYING") return PlaybackState::PLAYING;
  if (text == "PAUSED") return PlaybackState::PAUSED;
  return std::nullopt;
}

// A code without a case of its own reaches the delegate as kFailure, so a new result code needs a
// case here to be told apart.
ResultCode convertToControllerResultCode(int code) {
  switch (code) {
    case kResultSuccess:
      return ResultCode::kSuccess;
    case kResultCancelled:
      return ResultCode::kCancelled;
    case kResultAbandoned:
      return ResultCode::kAbandoned;
    case kResultIllegalState:
      return ResultCode::kIllegalState;
    case kResultInvalidValue:
      return ResultCode::kInvalidValue;
    default:
      return ResultCode::kFailure;
  }
}

}  // namespace

// Both limits are inclusive: a name of size 255 passes and 256 fails, and volumes 0.0 and 1.0 both
// pass. Empty names pass too.
bool Config::verifyConfig(const Config& config) {
  return config.model_name_.size() <= kMaxNameSize && config.friendly_name_.size() <= kMaxNameSize &&
         config.volume >= 0.0 && config.volume <= 1.0;
}

// The constructor dereferences the delegate and keeps a reference, so it must not be null and must
// outlive the controller.
std::shared_ptr<Controller> Controller::create(const std::string& socket_path, Delegate* delegate,
                                               bool shared) {
  QuarnLogger::globalInit(QuarnLogger::kLevelInfo);
  return shared ? weakSingleton<ControllerImpl>(socket_path, delegate)
                : std::make_shared<ControllerImpl>(socket_path, delegate);
}

// True means only that the packet was queued. False means that the speaker has already reported
// STARTED, or that there is no connection. Since the state changes only when the report arrives,
// two quick calls can both send.
bool ControllerImpl::startService() {
  return sendUnlessInState(ServiceState::STARTED, commandPacket(kCmdStartService));
}

bool ControllerImpl::startService(const Config& config) {
  const Json packet =
      commandPacket(kCmdStartService, {{kJsonModelName, config.model_name_},
                                       {kJsonFriendlyName, config.friendly_name_},
                                       {kJsonVolume, volumeJson(config.volume, config.mute)}});
  // The check comes first in the condition, so a config with volume 1.2, say, returns false and
  // nothing is sent.
  return Config::verifyConfig(config) && sendUnlessInState(ServiceState::STARTED, packet);
}

bool ControllerImpl::stopService() {
  return sendUnlessInState(ServiceState::STOPPED, commandPacket(kCmdStopService));
}

Controller::RequestId ControllerImpl::grantResources() { return sendRequest(kCmdGrantResources); }
Controller::RequestId ControllerImpl::revokeResources() { return sendRequest(kCmdRevokeResources); }
Controller::RequestId ControllerImpl::play() { return sendRequest(kCmdPlay); }
Controller::RequestId ControllerImpl::pause() { return sendRequest(kCmdPause); }
Controller::RequestId ControllerImpl::previous() { return sendRequest(kCmdPrevious); }
Controller::RequestId ControllerImpl::next() { return sendRequest(kCmdNext); }
Controller::RequestId ControllerImpl::stop() { return sendRequest(kCmdStop); }

Controller::RequestId ControllerImpl::setVolume(double level, bool mute) {
  return sendRequest(kCmdSetVolumeMute, {{kJsonVolume, volumeJson(level, mute)}});
}

Controller::RequestId ControllerImpl::setShuffle(bool enable) {
  return sendRequest(kCmdSetShuffle, {{kJsonShuffle, enable}});
}

Controller::RequestId ControllerImpl::setRepeatMode(RepeatMode mode) {
  return sendRequest(kCmdSetRepeatMode, {{kJsonRepeatMode, repeatModeText(mode)}});
}

Controller::RequestId ControllerImpl::changeFriendlyName(const std::string& name) {
  return sendRequest(kCmdChangeFriendlyName, {{kJsonFriendlyName, name}});
}

// The request still takes a number, so a result for it can reach onResponse with an id that the
// caller was not given.
void ControllerImpl::interrupt(bool on) { sendRequest(kCmdInterrupt, {{kJsonInterruptOn, on}}); }

void ControllerImpl::setMinLogLevel(int level) { QuarnLogger::setLogLevel(level); }

Controller::RequestId ControllerImpl::sendRequest(const char* command, Json::Object members) {
  // Incrementing before use makes the first id of a connection 1 and leaves 0 to mean "not
  // queued". A failed send uses up its number: if 4 fails, the next request is 5.
  const RequestId id = ++last_request_id_;
  members.emplace(kJsonRequestId, id);
  return client_.sendPacket(commandPacket(command, std::move(members)).dump()) ? id : 0;
}

bool ControllerImpl::sendUnlessInState(ServiceState state, const Json& packet) {
  // cached returns a copy and has released mutex_ by the time the client takes its own lock, so
  // the two locks are not held together.
  return cached(&Cache::service_state) != state && client_.sendPacket(packet.dump());
}

// The client has already set its connection when it reports kConnected, so the delegate may send
// commands from within onConnected.
void ControllerImpl::onOpen(Reason reason) {
  if (reason == Reason::kConnected) {
    delegate_.onConnected();
  } else {
    delegate_.onConnectionFailed(reason);
  }
}

void ControllerImpl::onClose(Reason reason) {
  // The delegate hears first, so its getters still give the last reported values during
  // onDisconnected. The client has stopped delivering packets by now, so none can refill the cache
  // after clear.
  delegate_.onDisconnected(reason);
  clear();
}

void ControllerImpl::clear() {
  std::lock_guard lock(mutex_);
  // Back to STOPPED, so that a STARTED left from this connection does not suppress startService on
  // the next one.
  cache_ = {};
  last_request_id_ = 0;
}

void ControllerImpl::onReceivePacket(const std::string& json) {
  // Text that does not parse goes on as a null value. A command that matches no branch below is
  // ignored without a log line.
  const Json packet = Json::parse(json).value_or(nullptr);
  const std::string& command = packet[kJsonCommand].asString();
  if (command == kCmdNotifyServiceStateChanged) {
    handleServiceState(packet);
  } else if (command == kCmdRequestResources) {
    delegate_.onRequestResources();
  } else if (command == kCmdReleaseResources) {
    delegate_.onReleaseResources();
  } else if (command == kCmdSetVolumeMute) {
    // This command, like kCmdSetRepeatMode and kCmdSetShuffle, travels both ways: sent, it asks
    // for a change; received, it reports one. None of the three values is cached.
    const Json& volume = packet[kJsonVolume];
    delegate_.onVolumeChanged(volume[kJsonLevel].asDouble(), volume[kJsonMute].asBool());
  } else if (command == kCmdNotifySessionState) {
    handleSessionState(packet);
  } else if (command == kCmdNotifyMediaChanged) {
    handleMediaChanged(packet);
  } else if (command == kCmdNotifyAudioFormatUpdated) {
    delegate_.onAudioFormatUpdated(readAudioFormat(packet));
  } else if (command == kCmdNotifyPlayerStatusChanged) {
    handlePlayerStatus(packet);
  } else if (command == kCmdNotifyPlaybackError) {
    // The cast keeps the bits, so a code of -1 arrives as 4294967295.
    delegate_.onPlaybackError(static_cast<uint32_t>(packet[kJsonErrorCode].asInt()));
  } else if (command == kCmdNotifyInterrupted) {
    delegate_.onInterrupted(packet[kJsonInterruptOn].asBool());
  } else if (command == kCmdNotifyRequestResult) {
    // The id is the one sendRequest returned. The result comes on the receiver thread, so it may
    // arrive before a caller on another thread has stored that id.
    delegate_.onResponse(static_cast<RequestId>(packet[kJsonRequestId].asInt()),
                         convertToControllerResultCode(packet[kJsonResultCode].asInt()));
  } else if (command == kCmdSetRepeatMode) {
    delegate_.onRepeatModeChanged(repeatModeFromText(packet[kJsonRepeatMode].asString()));
  } else if (command == kCmdSetShuffle) {
    delegate_.onShuffleChanged(packet[kJsonShuffle].asBool());
  }
}

void ControllerImpl::handleServiceState(const Json& packet) {
  const auto state = static_cast<ServiceState>(packet[kJsonServiceState].asInt());
  // store swaps in the new state and hands back the old one under a single lock. A repeated state
  // makes no call, and neither does a first report of STOPPED, the cache's starting value.
  if (store(&Cache::service_state, state) != state) delegate_.onServiceStateChanged(state);
}

void ControllerImpl::handleSessionState(const Json& packet) {
  const auto state = static_cast<SessionState>(packet[kJsonState].asInt());
  // Only these two states carry an app. In the others any app info in the packet is disregarded,
  // and the cached name is overwritten rather than kept from the session before.
  const bool has_app = state == SessionState::CASTING || state == SessionState::SWITCHING;
  const Json app = has_app ? packet[kJsonAppInfo] : Json();
  store(&Cache::app_name, app[kJsonAppName].asString());
  delegate_.onSessionStateChanged(state, app[kJsonAppId].asString(), app[kJsonAppName].asString());
}

void ControllerImpl::handleMediaChanged(const Json& packet) {
  const MediaInfo info = readMediaInfo(packet[kJsonMediaInfo]["metadata"]);
  // The duration kept here also fills in for player status packets that carry none.
  store(&Cache::media_info, info);
  delegate_.onMediaChanged(info);
}

void ControllerImpl::handlePlayerStatus(const Json& packet) {
  const auto state = playbackStateFromText(packet[kJsonPlayerState].asString());
  // A failed result or an unknown state leaves the cache untouched and the delegate uncalled.
  if (packet[kJsonResultCode].asInt() != kResultSuccess || !state) return;
  PlaybackPosition position{readMilliseconds(packet[kJsonProgress]), readMilliseconds(packet[kJsonDuration])};
  // With progress 30000, duration 0 and a track of 240000 ms, the stored position is 30000 of
  // 240000. If the track has no duration either, it stays 0.
  if (position.duration == 0) position.duration = getMediaInfo().duration;
  store(&Cache::playback_state, *state);
  store(&Cache::playback_position, position);
  // Called for every accepted report, even if the state is the same, since the progress moves and
  // OrvikControllerInterface waits for a PLAYING report to publish a new track.
  delegate_.onPlayerStatusChanged(*state, position.progress);
}

}  // namespace quarn
