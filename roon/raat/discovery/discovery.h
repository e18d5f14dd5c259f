#pragma once

#include <uv.h>

#include <functional>

#include "roon/raat/discovery/message.h"

namespace orvik::roon {

// SOOD on UDP port 9003: sends queries, hands on received ones, and matches responses to its own. It also
// relays queries onto the loopback interface, for local programs that could not get the port. It belongs to
// the loop's thread.
struct RAAT__Discovery;

// Must not stop or delete the discovery.
using RAAT__DiscoveryCallback = std::function<void(const RAAT__DiscoveryMessage&)>;

void RAAT__discovery_delete(RAAT__Discovery* discovery);
using RAAT__DiscoveryPtr = RC__Owner<RAAT__Discovery, RAAT__discovery_delete>;
RC__Status RAAT__discovery_new(RAAT__Log* log, uv_loop_t* loop, RAAT__DiscoveryPtr& out);

// Opens sockets for the interfaces that exist now. Stopping cancels the broadcasts under way.
RC__Status RAAT__discovery_start(RAAT__Discovery& discovery);
RC__Status RAAT__discovery_stop(RAAT__Discovery& discovery);

// For every received query.
RC__CallbackId RAAT__discovery_add_message_callback(RAAT__Discovery& discovery,
                                                    RAAT__DiscoveryCallback callback);
bool RAAT__discovery_remove_message_callback(RAAT__Discovery& discovery, RC__CallbackId id);

// `on_response`, if set, gets every response of the next ten seconds.
RC__Status RAAT__discovery_query(RAAT__Discovery& discovery, RAAT__DiscoveryMessage query,
                                 RAAT__DiscoveryCallback on_response);
RC__Status RAAT__discovery_broadcast(RAAT__Discovery& discovery, RAAT__DiscoveryMessage query);
RC__Status RAAT__discovery_respond(RAAT__Discovery& discovery, RAAT__DiscoveryMessage response);

}  // namespace orvik::roon
