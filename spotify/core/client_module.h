#pragma once

// The module "API": the state behind the public functions. Its pump carries out logins and completes logouts.

#include "spotify/core/client_state.h"
#include "spotify/core/core.h"

namespace orvik::spotify {

int client_module_init(CoreModule& module);
int client_module_shutdown(CoreModule& module);

// Its event handler: turns events into the integration's callbacks.
void client_notify_dispatch(ClientState& client, const CoreEvent& event);

// What outlives a logout; present from SpInit to SpFree.
std::optional<ClientSaved>& SavedRecord();

}  // namespace orvik::spotify
