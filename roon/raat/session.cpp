#include "roon/raat/session.h"

#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "roon/raat/device.h"
#include "roon/raat/script/bindings.h"
#include "roon/raat/script/host.h"
#include "roon/raat/status.h"
#include "utility/thread.h"

namespace orvik::roon {

struct RAAT__Session {
  RAAT__Session(RAAT__Device& device, const RC__SocketAddress& peer)
      : device(device),
        log(&RAAT__device_get_log(device)),
        peer(peer),
        address(RC__sockaddr_to_string(peer)) {}

  RAAT__Device& device;
  RAAT__Log* const log;
  const RC__SocketAddress peer;
  const std::string address;

  // Fixed once the thread runs.
  RAAT__MessageCallback on_message;
  std::thread thread;

  // The session's thread only.
  ScriptHost host;
  std::vector<std::unique_ptr<PluginBinding>> plugin_bindings;
  bool shut_down = false;

  // Any thread; a share may outlive the session.
  RC__ByteBudget outgoing{kMostQueuedMessageBytes};
  RC__ByteBudget incoming{kMostQueuedMessageBytes};

  std::mutex mutex;  // guards the rest
  std::optional<std::string> client_type;
  bool stopping = false;
  bool ended = false;
  std::function<void()> on_ended;
};

namespace {

void fill_raat_table(RAAT__Session& session) {
  lua_State* L = session.host.state();
  RAAT__Device& device = session.device;
  lua_newtable(L);
  lua_setglobal(L, "raat");
  RAAT__script_init_misc(L);
  RAAT__script_init_buffer(L);
  RAAT__script_init_stream(L);
  RAAT__script_init_log(L, *session.log);
  RAAT__script_init_session(L, session);
  RAAT__script_init_info(L, RAAT__device_get_info(device));
  auto& bindings = session.plugin_bindings;
  bindings.push_back(RAAT__script_init_output(L, RAAT__device_get_output_plugin(device)));
  bindings.push_back(RAAT__script_init_volume(L, RAAT__device_get_volume_plugin(device)));
  bindings.push_back(RAAT__script_init_source_selection(L, RAAT__device_get_source_selection_plugin(device)));
  bindings.push_back(RAAT__script_init_transport(L, RAAT__device_get_transport_plugin(device)));
}

int64_t queued_size(const RAAT__SessionMessage& message) {
  return kQueuedEntryBytes + kFrameHeaderSize + static_cast<int64_t>(message.body.size());
}

int64_t queued_size(const RAAT__Script& script) {
  const auto size = [](const std::optional<std::string>& text) { return text ? text->size() : 0; };
  return kQueuedEntryBytes +
         static_cast<int64_t>(script.text.size() + size(script.name) + size(script.module));
}

void shut_down(RAAT__Session& session) {
  if (std::exchange(session.shut_down, true)) return;
  // Each handler gets its own time to finish, whatever those before it did with theirs, up to a cap for all.
  session.host.cap_deadlines();
  session.host.set_deadline();
  session.host.call_handlers("session", "shutdown_handlers", [&](lua_State*) {
    session.host.set_deadline();
    return 0;
  });
  session.host.end_scripts();
  session.plugin_bindings.clear();
}

void session_thread(RAAT__Session& session) {
  SetThreadName("raat-session");
  session.host.run();
  shut_down(session);
  session.host.close();

  std::unique_lock lock(session.mutex);
  session.ended = true;
  const auto on_ended = std::move(session.on_ended);
  lock.unlock();
  if (on_ended) on_ended();
}

}  // namespace

RC__Status RAAT__session_new(RAAT__Device& device, const RC__SocketAddress& peer, RAAT__SessionPtr& out) {
  RAAT__static_init();
  RAAT__SessionPtr session;
  if (const RC__Status status = RC__object_new<RAAT__Session>(session, device, peer)) return status;
  if (!session->host.open()) return RC__STATUS_UNEXPECTED_ERROR;
  fill_raat_table(*session);
  RAAT__LOG(session->log, kTrace, "[session] [%s] created: %p (%p)", session->address.c_str(),
            static_cast<void*>(session.get()), static_cast<void*>(session->host.state()));
  out = std::move(session);
  return RC__STATUS_SUCCESS;
}

void RAAT__session_delete(RAAT__Session* session) {
  RAAT__session_stop(*session, nullptr);
  if (session->thread.joinable()) session->thread.join();
  RC__object_delete(session);
}

RC__Status RAAT__session_set_failure_callback(RAAT__Session& session, std::function<void()> callback) {
  if (session.thread.joinable()) return RAAT__SESSION_STATUS_ALREADY_RUNNING;
  session.host.set_failure_callback(std::move(callback));
  return RC__STATUS_SUCCESS;
}

RC__Status RAAT__session_set_message_callback(RAAT__Session& session, RAAT__MessageCallback callback) {
  if (session.thread.joinable()) return RAAT__SESSION_STATUS_ALREADY_RUNNING;
  session.on_message = std::move(callback);
  return RC__STATUS_SUCCESS;
}

RC__Status RAAT__session_start(RAAT__Session& session) {
  if (!session.on_message) return RAAT__SESSION_STATUS_PRECONDITION_NOT_MET;
  if (session.thread.joinable()) return RAAT__SESSION_STATUS_ALREADY_RUNNING;
  try {
    session.thread = std::thread(session_thread, std::ref(session));
    return RC__STATUS_SUCCESS;
  } catch (const std::system_error& error) {
    RAAT__LOG(session.log, kError, "[session] [%s] error creating thread: %s", session.address.c_str(),
              error.what());
    return RC__STATUS_UNEXPECTED_ERROR;
  }
}

void RAAT__session_stop(RAAT__Session& session, std::function<void()> on_ended) {
  std::unique_lock lock(session.mutex);
  if (std::exchange(session.stopping, true)) return;
  if (!session.ended && session.thread.joinable()) session.on_ended = std::exchange(on_ended, nullptr);
  lock.unlock();

  RAAT__LOG(session.log, kTrace, "[session] [%s] destroying session", session.address.c_str());
  RAAT__session_set_client_type(session, std::nullopt);
  session.host.set_deadline();
  RAAT__session_post(session, [&session] { shut_down(session); });
  if (on_ended) on_ended();
}

void RAAT__session_post(RAAT__Session& session, std::function<void()> work) {
  session.host.events()->post(std::move(work));
}

RC__Status RAAT__session_process_message(RAAT__Session& session, RAAT__SessionMessage message) {
  auto share = session.incoming.take(queued_size(message));
  if (!share) return RC__STATUS_OUT_OF_MEMORY;
  RAAT__session_post(session, [&session, message = std::move(message), share = std::move(*share)] {
    session.host.call_handlers("session", "message_handlers", [&](lua_State* L) {
      lua_pushinteger(L, message.type);
      push_text(L, AsText(message.body));
      return 2;
    });
  });
  return RC__STATUS_SUCCESS;
}

RC__Status RAAT__session_run_script(RAAT__Session& session, RAAT__Script script,
                                    RAAT__ScriptCallback on_result) {
  // A script waits behind the one that runs, as messages do, and is held to the same budget.
  auto share = session.incoming.take(queued_size(script));
  if (!share) return RC__STATUS_OUT_OF_MEMORY;
  RAAT__session_post(session, [&session, script = std::move(script), on_result = std::move(on_result),
                               share = std::move(*share)] {
    const char* address = session.address.c_str();
    const char* name = script.name ? script.name->c_str() : "?";
    std::optional<std::string> error;
    if (script.module) {
      RAAT__LOG(session.log, kTrace, "[session] [%s] pre-loading lua module %s", address,
                script.module->c_str());
      error = session.host.preload(script.text, name, script.module->c_str());
    } else {
      RAAT__LOG(session.log, kTrace, "[session] [%s] executing lua script", address);
      error = session.host.execute(script.text, name);
    }
    on_result(error ? RAAT__SESSION_STATUS_INVALID_SCRIPT : RC__STATUS_SUCCESS, error);
  });
  return RC__STATUS_SUCCESS;
}

bool RAAT__session_send_message(RAAT__Session& session, RAAT__SessionMessage message) {
  auto share = session.outgoing.take(queued_size(message));
  if (!share) return false;
  session.on_message(std::move(message), std::move(*share));
  return true;
}

void RAAT__session_set_client_type(RAAT__Session& session, const std::optional<std::string>& type) {
  // Held throughout, so that the device hears of a type's arrival before its removal.
  const std::lock_guard lock(session.mutex);
  if (session.client_type) RAAT__device_notify_client_type(session.device, *session.client_type, false);
  session.client_type = session.stopping ? std::nullopt : type;
  if (session.client_type) RAAT__device_notify_client_type(session.device, *session.client_type, true);
}

const RC__SocketAddress& RAAT__session_get_remote_addr(const RAAT__Session& session) { return session.peer; }

const std::string& RAAT__session_get_display_addr(const RAAT__Session& session) { return session.address; }

}  // namespace orvik::roon
