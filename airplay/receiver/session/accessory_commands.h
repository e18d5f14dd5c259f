#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "airplay/receiver/session/sender_commands.h"
#include "airplay/receiver/wire/modes.h"

// Requests that a receiver with a screen, a microphone or buttons of its own makes of the sender.
// A loudspeaker has no occasion for them. For any thread; they fail as AirPlayReceiverSessionSendCommand
// does.

namespace airplay {

OSStatus AirPlayReceiverSessionChangeModes(AirPlayReceiverSession& session, const AirPlayModeChanges& changes,
                                           std::optional<std::string_view> reason,
                                           AirPlayReceiverSessionCommandCompletion completion = {});
OSStatus AirPlayReceiverSessionChangeAppState(AirPlayReceiverSession& session, AirPlaySpeechMode speech,
                                              AirPlayTriState phoneCall, AirPlayTriState turnByTurn,
                                              std::optional<std::string_view> reason,
                                              AirPlayReceiverSessionCommandCompletion completion = {});
OSStatus AirPlayReceiverSessionChangeResourceMode(AirPlayReceiverSession& session, AirPlayResourceID resource,
                                                  const AirPlayResourceChange& change,
                                                  std::optional<std::string_view> reason,
                                                  AirPlayReceiverSessionCommandCompletion completion = {});
OSStatus AirPlayReceiverSessionRequestSiriAction(AirPlayReceiverSession& session, int32_t action,
                                                 AirPlayReceiverSessionCommandCompletion completion = {});
OSStatus AirPlayReceiverSessionRequestUI(AirPlayReceiverSession& session, std::optional<std::string_view> url,
                                         AirPlayReceiverSessionCommandCompletion completion = {});
OSStatus AirPlayReceiverSessionSetNightMode(AirPlayReceiverSession& session, bool nightMode,
                                            AirPlayReceiverSessionCommandCompletion completion = {});
OSStatus AirPlayReceiverSessionSetLimitedUI(AirPlayReceiverSession& session, bool limitedUI,
                                            AirPlayReceiverSessionCommandCompletion completion = {});
OSStatus AirPlayReceiverSessionSendHIDReport(AirPlayReceiverSession& session, uint32_t deviceID,
                                             ByteView report);

}  // namespace airplay
