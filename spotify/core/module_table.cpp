// The modules that make up the client.

#include "spotify/connection/ap_conn.h"
#include "spotify/connection/mdns.h"
#include "spotify/connection/socket_manager.h"
#include "spotify/connection/webserver.h"
#include "spotify/connection/zeroconf.h"
#include "spotify/core/client_module.h"
#include "spotify/core/core.h"
#include "spotify/playback/modules.h"

namespace orvik::spotify {
namespace {

constexpr CoreModuleDef kModules[] = {
    {sockmgr_init, sockmgr_shutdown, "SocketManager"},
    {client_module_init, client_module_shutdown, "API"},
    {mediaout_init, nullptr, "MediaOut"},
    {apconn_init, nullptr, "APConn"},
    {streamer_init, nullptr, "Streamer"},
    {trackplayback_init, nullptr, "TrackPlayback"},
    {mdns_module_init, mdns_module_shutdown, "mDNS"},
    {webserver_module_init, webserver_module_shutdown, "WebServer"},
    {zeroconf_module_init, nullptr, "ZeroConf Server"},
};

}  // namespace

int core_start(std::span<std::byte> block) { return core_init(block, kModules); }

int core_stop() { return core_shutdown(kModules); }

}  // namespace orvik::spotify
