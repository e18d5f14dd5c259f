#pragma once

#include "airplay/receiver/session/session.h"

// The single streams of a session, for its SETUP and TEARDOWN. On the server's HTTP queue.

namespace airplay {

// Each reads one element of the request's "streams" and writes the matching one of the response.
OSStatus SetUpAudioStream(AirPlayReceiverSession& session, const Dictionary& stream, Dictionary& answer);
// Waits for the master's sender on the request queue, and `done` hears the result from there; a stream that
// cannot be relayed fails at once.
using StreamSetUpDone = std::function<void(OSStatus status, Dictionary answer)>;
void SetUpRemoteControlStream(AirPlayReceiverSession& session, const Dictionary& stream,
                              StreamSetUpDone done);

void TearDownAudioStream(AirPlayReceiverSession& session);
void TearDownRemoteControlStream(AirPlayReceiverSession& session, const Dictionary& stream);

void UpdateLatencyOffset(AirPlayReceiverSession& session);

// NTP-style timing runs only while there is an audio stream; this starts or stops it after a change.
// Starting it waits for the sender on the request queue, and `done` hears the result from there; `response`
// must live until then. Without a wait `done` is called at once.
void ControlIdleStateTransition(AirPlayReceiverSession& session, Dictionary* response, SenderWaitDone done);

}  // namespace airplay
