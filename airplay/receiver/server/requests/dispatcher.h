#pragma once

#include "airplay/receiver/server/connection.h"

namespace airplay {

// Where every request arrives: it is checked, routed and answered. An error closes the connection.
OSStatus HandleHTTPConnectionMessage(AirPlayReceiverConnection& connection, const HTTPMessage& message);

}  // namespace airplay
