#pragma once

#include <string>

#include "airplay/receiver/server/requests/request.h"

namespace airplay {

// 200 when the request may go ahead, by the home's access control, the connection's pairing or the password.
HTTPStatus CheckRequestAuthorization(Request& request);

// The value of "WWW-Authenticate" that goes with a 401.
std::string MakeDigestChallenge(const AirPlayReceiverServer& server);

}  // namespace airplay
