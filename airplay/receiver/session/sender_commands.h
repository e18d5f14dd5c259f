#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "airplay/receiver/session/session.h"

// Requests to the sender, over the session's event channel.

namespace airplay {

// For any thread. kStateErr before RECORD, kUnsupportedErr when the sender has no event channel.
OSStatus AirPlayReceiverSessionSendCommandForObject(AirPlayReceiverSession& session,
                                                    std::optional<uint64_t> streamID,
                                                    const Dictionary& request,
                                                    AirPlayReceiverSessionCommandCompletion completion = {});
OSStatus AirPlayReceiverSessionSendCommand(AirPlayReceiverSession& session, const Dictionary& request,
                                           AirPlayReceiverSessionCommandCompletion completion = {});

// Asks the sender to open its end of a relay and records that as a stream of this session.
// For the HTTP queue, which it blocks until the answer comes or the server's data time-out has passed.
OSStatus AirPlayReceiverSessionCreateRemoteControlSessionOnSender(AirPlayReceiverSession& session,
                                                                  const RemoteControlStream& stream,
                                                                  uint64_t& streamID);

}  // namespace airplay
