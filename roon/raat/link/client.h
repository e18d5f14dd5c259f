#pragma once

#include <uv.h>

#include <functional>

#include "roon/raat/link/frame.h"
#include "roon/raat/log.h"
#include "roon/runtime/json.h"
#include "roon/runtime/socket_address.h"

namespace orvik::roon {

// The controller's end of a connection, for tools and tests. It belongs to the loop's thread; its callbacks
// must not delete it.
struct RAAT__Client;

enum class RAAT__ClientState { kDisconnected, kConnecting, kConnected };

// The flags of a response, besides kFinalResponse.
inline constexpr uint8_t kRequestDropped = 2;
inline constexpr uint8_t kResponseParsed = 4;

using RAAT__ClientConnectCallback = std::function<void(RC__Status status, int uv_error)>;
// `response` is null without kResponseParsed.
using RAAT__ClientResponseCallback = std::function<void(uint8_t flags, const json_t* response)>;

void RAAT__client_delete(RAAT__Client* client);
using RAAT__ClientPtr = RC__Owner<RAAT__Client, RAAT__client_delete>;
RC__Status RAAT__client_new(RAAT__Log& log, uv_loop_t* loop, RAAT__ClientPtr& out);

// After a successful return the callback comes exactly once.
RC__Status RAAT__client_connect(RAAT__Client& client, const RC__SocketAddress& address,
                                RAAT__ClientConnectCallback callback);
RC__Status RAAT__client_disconnect(RAAT__Client& client);
RAAT__ClientState RAAT__client_get_state(const RAAT__Client& client);

RC__Status RAAT__client_request(RAAT__Client& client, const json_t& request,
                                RAAT__ClientResponseCallback callback);
RC__Status RAAT__client_request_forget(RAAT__Client& client, const json_t& request);

// For session messages.
void RAAT__client_set_message_callback(RAAT__Client& client, std::function<void(const Frame&)> callback);
void RAAT__client_set_disconnected_callback(RAAT__Client& client, std::function<void()> callback);

}  // namespace orvik::roon
