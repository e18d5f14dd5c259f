#pragma once

#include <uv.h>

#include <cstdint>
#include <functional>

#include "roon/runtime/object.h"

namespace orvik::roon {

struct RAAT__Device;

// Listens on an ephemeral TCP port and gives each connection a session. Except for RAAT__server_post it
// belongs to the loop's thread.
struct RAAT__Server;

void RAAT__server_delete(RAAT__Server* server);
using RAAT__ServerPtr = RC__Owner<RAAT__Server, RAAT__server_delete>;
RC__Status RAAT__server_new(RAAT__Device& device, uv_loop_t* loop, RAAT__ServerPtr& out);

RC__Status RAAT__server_start(RAAT__Server& server);
// Moves to a new port; the connections stay.
RC__Status RAAT__server_rebind(RAAT__Server& server);
// Waits for the sessions to end.
RC__Status RAAT__server_stop(RAAT__Server& server);
RC__Status RAAT__server_get_bound_port(const RAAT__Server& server, uint16_t& port);

// From any thread. Work for a server that is not running is dropped.
void RAAT__server_post(RAAT__Server& server, std::function<void()> work);

}  // namespace orvik::roon
