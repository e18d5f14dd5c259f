#pragma once

#include <functional>
#include <optional>
#include <string>

#include "roon/raat/link/frame.h"
#include "roon/runtime/byte_budget.h"
#include "roon/runtime/object.h"
#include "roon/runtime/socket_address.h"

namespace orvik::roon {

struct RAAT__Device;

// Where one controller's scripts run: a thread, an event loop and an interpreter of their own. Its callbacks
// come on that thread. It is started once.
struct RAAT__Session;

using RAAT__SessionMessage = Frame;

// What a message or a script costs in a queue beside its bytes: the queue's entry, its work and its share, or
// about that. It is charged with them, so that a flood of empty ones is bounded as well as a few long ones.
inline constexpr int64_t kQueuedEntryBytes = 256;

// The most bytes of messages that may wait on either side: sent by the scripts and not yet taken by the
// controller, or sent by the controller (messages and scripts) and not yet handled by the scripts. Two of the
// longest frames. It also bounds what may wait to go out on a connection, for a peer that does not read.
inline constexpr int64_t kMostQueuedMessageBytes =
    2 * (int64_t{kFrameHeaderSize} + kLongestFrameBody + kQueuedEntryBytes);

// The share is to be held until the message has been written.
using RAAT__MessageCallback = std::function<void(RAAT__SessionMessage message, RC__ByteBudget::Share share)>;

struct RAAT__Script {
  std::optional<std::string> name;
  std::optional<std::string> module;  // when set, the script is kept for `require` and not run
  std::string text;
};

using RAAT__ScriptCallback =
    std::function<void(RC__Status status, const std::optional<std::string>& message)>;

// Stops the session and waits for its thread.
void RAAT__session_delete(RAAT__Session* session);
using RAAT__SessionPtr = RC__Owner<RAAT__Session, RAAT__session_delete>;
RC__Status RAAT__session_new(RAAT__Device& device, const RC__SocketAddress& peer, RAAT__SessionPtr& out);

// Before the start. A failure is an error in one of the script's handlers or callbacks.
RC__Status RAAT__session_set_failure_callback(RAAT__Session& session, std::function<void()> callback);
RC__Status RAAT__session_set_message_callback(RAAT__Session& session, RAAT__MessageCallback callback);
RC__Status RAAT__session_start(RAAT__Session& session);

// Returns at once. The shutdown handlers run, a script that will not end is aborted, and the output is given
// up if the session holds it. `on_ended` then says that deleting will not block; it may come within this
// call.
void RAAT__session_stop(RAAT__Session& session, std::function<void()> on_ended);

// From any thread. What comes after the session's end is dropped.
void RAAT__session_post(RAAT__Session& session, std::function<void()> work);
// RC__STATUS_OUT_OF_MEMORY when the scripts have too much of the controller's left to handle.
RC__Status RAAT__session_process_message(RAAT__Session& session, RAAT__SessionMessage message);
// RC__STATUS_OUT_OF_MEMORY, and no result, when the scripts have too much of the controller's left to handle.
RC__Status RAAT__session_run_script(RAAT__Session& session, RAAT__Script script,
                                    RAAT__ScriptCallback on_result);

// False when too much of what came before still waits for the controller.
bool RAAT__session_send_message(RAAT__Session& session, RAAT__SessionMessage message);
void RAAT__session_set_client_type(RAAT__Session& session, const std::optional<std::string>& type);

const RC__SocketAddress& RAAT__session_get_remote_addr(const RAAT__Session& session);
const std::string& RAAT__session_get_display_addr(const RAAT__Session& session);

}  // namespace orvik::roon
