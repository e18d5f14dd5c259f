#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "airplay/receiver/audio/audio_format.h"
#include "airplay/receiver/audio/audio_stream.h"
#include "airplay/receiver/delegates.h"
#include "airplay/receiver/wire/stream_parameters.h"

// A session's side towards the device: it connects the session's audio to the output, and passes all other
// properties and commands to the application's delegate. A remote-control session has no such side.

namespace airplay {

struct AirPlayReceiverSession;

// The audio that the sender has asked for.
struct AirPlayAudioStreamPlatformContext {
  AirPlayStreamType type = AirPlayStreamType::kInvalid;
  AirPlayAudioFormat format = 0;
  bool input = false;
  bool loopback = false;
  std::string audioType;
  double vocoderSampleRate = 0;
};

// Belongs to the HTTP queue.
struct AirPlayReceiverPlatformSessionData {
  std::optional<AirPlayAudioStreamPlatformContext> mainAudioCtx;
  std::unique_ptr<AudioStream> stream;
  bool sessionStarted = false;
  bool volumeDeferred = false;          // Another zone played when the stream was made.
  std::optional<double> volume;         // The last one given, which a stream takes when it starts.
  std::atomic<bool> hasOutput = false;  // Any thread may read this one.
  std::optional<double> lastDuckedVolume;
};

// "volume" and the commands are for the HTTP queue; other properties for any thread.
PropertyAnswer AirPlayReceiverSessionPlatformCopyProperty(AirPlayReceiverSession& session,
                                                          std::string_view property,
                                                          ValueView qualifier = {});
OSStatus AirPlayReceiverSessionPlatformSetProperty(AirPlayReceiverSession& session, std::string_view property,
                                                   const Value& value, ValueView qualifier = {});
OSStatus AirPlayReceiverSessionPlatformControl(AirPlayReceiverSession& session, std::string_view command,
                                               ValueView qualifier = {}, DictionaryView params = {},
                                               Dictionary* response = nullptr);

// Gives the output up.
void AirPlayReceiverSessionPlatformFinalize(AirPlayReceiverSession& session);

}  // namespace airplay
