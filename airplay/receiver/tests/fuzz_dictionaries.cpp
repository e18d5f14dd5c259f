// The property lists of SETUP and "/command", as far as opening the streams that they describe.

#include "airplay/receiver/stream/session_audio.h"
#include "airplay/receiver/wire/modes.h"
#include "airplay/receiver/wire/stream_description.h"
#include "airplay/receiver/wire/supported_commands.h"
#include "airplay/support/value/binary_plist.h"
#include "airplay/support/value/containers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace airplay;
  const std::optional<Value> plist = DecodeBinaryPlist({data, size});
  const DictionaryView request = plist;
  // Catches both bytes that do not decode and a root that is no dictionary, so that request may be
  // dereferenced below.
  if (!request) return 0;

  for (const Value& element : GetStreams(request)) {
    AudioStreamDescription description;
    const DictionaryView stream = element;
    // A nonzero status means that the description was refused, so the search goes on to the next
    // element. Only the first usable stream is opened.
    if (!stream || ParseAudioStreamDescription(*stream, description)) continue;
    // The temporary ends with this statement, so each opening is followed at once by its teardown.
    SessionAudio().Open(description.parameters, nullptr, nullptr);
    break;
  }
  const ValueView commands = CFDictionaryGetNestedValue(request, {"params", "mrSupportedCommandsFromSender"});
  if (commands.As<Array>()) ParseSupportedCommands(*commands.As<Array>(), false);
  AirPlayModeState state;
  AirPlayReceiverSessionMakeModeStateFromDictionary(*request, state);
  return 0;
}
