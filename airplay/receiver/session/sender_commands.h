#pragma once

#include <cstdint>
#include <functional>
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

// Hears how the sender's end of a relay came out, and the id that its stream has in this session.
using RemoteControlSessionDone = std::function<void(OSStatus status, uint64_t streamID)>;

// Asks the sender to open its end of a relay. Its answer, or kTimeoutErr once the server's data time-out has
// passed, reaches `done` on the session's request queue, which serves others meanwhile; on success the stream
// is recorded in the session first. For the request queue.
[[nodiscard]] SenderRequestWait AirPlayReceiverSessionCreateRemoteControlSessionOnSender(
    AirPlayReceiverSession& session, const RemoteControlStream& stream, RemoteControlSessionDone done);

}  // namespace airplay
