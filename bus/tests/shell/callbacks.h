#pragma once

/* Callback tables that print each call as a line "! name arguments". They are C, to prove the header is. */

#include "bus/ovdbus.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The client's data is its OVDBusHandle: when the player restarts, the component is made anew. */
OVDBusClientCallbacks printing_client_callbacks(OVDBusHandle* handle);
OVDBusComponentParams printing_component_params(void);
/* get_samples writes bytes of 0x11, and claims one sample too few when the request is triggered. */
OVDBusSocketParams printing_socket_params(void);

#ifdef __cplusplus
}
#endif
