#pragma once

// The module "ZeroConf Server": the endpoint through which an app on the local network reads about the device
// (getInfo), hands it a user (addUser) or logs that user out (resetUsers). Like the protocol, it asks for no
// authentication. On ZEROCONF_START it starts the web server, and once that listens, the announcement.

#include "spotify/core/core.h"

namespace orvik::spotify {

constexpr const char* zeroconf_path() { return "/zc"; }

int zeroconf_module_init(CoreModule& module);
// Takes the endpoint off the server. Returns 0, or kErrFailed when it was not on it.
int zeroconf_unbind(WebServer* server);

}  // namespace orvik::spotify
