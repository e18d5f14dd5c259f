#pragma once

#include "airplay/receiver/server/requests/request.h"

// The handlers behind the routes of dispatcher.cpp, which has checked each request's rights and that it
// comes in its turn.

namespace airplay {

// setup_requests.cpp
HTTPStatus requestProcessAnnounce(Request& request);
HTTPStatus requestProcessSetup(Request& request);
HTTPStatus requestProcessSetPeers(Request& request);
HTTPStatus requestProcessRecord(Request& request);
HTTPStatus requestProcessTearDown(Request& request);

// playback_requests.cpp
HTTPStatus requestProcessFlush(Request& request);
HTTPStatus requestProcessFlushBuffered(Request& request);
HTTPStatus requestProcessSetRateAndAnchorTime(Request& request);
HTTPStatus requestProcessFeedback(Request& request);
HTTPStatus requestProcessAudioMode(Request& request);

// parameter_requests.cpp
HTTPStatus requestProcessSetParameter(Request& request);
HTTPStatus requestProcessGetParameter(Request& request);

// pairing_requests.cpp
HTTPStatus requestProcessPairSetup(Request& request);
HTTPStatus requestProcessPairVerify(Request& request);
HTTPStatus requestProcessPairAdd(Request& request);
HTTPStatus requestProcessPairRemove(Request& request);
HTTPStatus requestProcessPairList(Request& request);

// device_requests.cpp
HTTPStatus requestProcessInfo(Request& request);
HTTPStatus requestProcessConfigure(Request& request);

// command_request.cpp
HTTPStatus requestProcessCommand(Request& request);

}  // namespace airplay
