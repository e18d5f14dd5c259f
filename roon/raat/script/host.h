#pragma once

#include <uv.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "roon/raat/script/lua_support.h"
#include "roon/raat/script/script_memory.h"
#include "roon/runtime/post_queue.h"
#include "utility/c_ptr.h"

namespace orvik::roon {

// A confined Lua interpreter with its event loop, and the only ways into it. It belongs to the thread that
// calls run(); events() and set_deadline() serve any thread.
class ScriptHost {
 public:
  // May raise Lua errors, so it must not hold anything that needs destroying.
  using Work = std::function<void(lua_State*)>;
  // Returns how many it has pushed.
  using PushArguments = std::function<int(lua_State*)>;

  ScriptHost() = default;
  ScriptHost(const ScriptHost&) = delete;
  ScriptHost& operator=(const ScriptHost&) = delete;
  ~ScriptHost() { close(); }

  // Also for a coroutine of the interpreter.
  static ScriptHost& of(lua_State* L);

  // False when the loop cannot be made.
  bool open();
  // Hears of every error that the script did not catch, other than in execute() and preload().
  void set_failure_callback(std::function<void()> callback) { on_failure_ = std::move(callback); }

  // Runs the loop until it is stopped, by the script or by end_scripts().
  void run();
  // No script code runs after this, and later events are dropped.
  void end_scripts();
  // Closes whatever handles the script has left, the loop and the interpreter.
  void close();

  lua_State* state() const { return state_.get(); }
  // The way onto this thread for plug-in events. Their senders may keep it beyond the session.
  const std::shared_ptr<RC__PostQueue>& events() const { return events_; }

  // Both give the error's text, if there is one.
  std::optional<std::string> execute(std::string_view text, const char* name);
  std::optional<std::string> preload(std::string_view text, const char* name, const char* module);

  void protect(const Work& work);
  // Calls every value of raat[member][table]. An error in one does not keep the others from running.
  void call_handlers(const char* member, const char* table, const PushArguments& push_arguments);

  // Script code that is still running a moment from now is aborted.
  void set_deadline();
  // From now on, no deadline is later than a few such moments from now.
  void cap_deadlines();
  bool is_overdue() const;

 private:
  friend bool RAAT__session_lua_pcall(lua_State* L, int argument_count, int result_count);

  std::optional<std::string> load_and_call(std::string_view text, const char* name, bool limited);
  std::optional<std::string> attempt(const Work& work, bool limited = true);
  static int run_pending_work(lua_State* L);

  const std::shared_ptr<RC__PostQueue> events_ = std::make_shared<RC__PostQueue>();
  std::optional<uv_loop_t> loop_;
  ScriptMemory memory_;  // before the state, which frees into it
  CPtr<lua_State, lua_close> state_;
  std::function<void()> on_failure_;
  const Work* pending_work_ = nullptr;
  bool scripts_ended_ = false;
  std::atomic<int64_t> deadline_ns_ = INT64_MAX;
  std::atomic<int64_t> latest_deadline_ns_ = INT64_MAX;
};

// Calls the function below the arguments. An error goes to `on_script_error` and the failure callback, leaves
// nothing on the stack, and gives false.
bool RAAT__session_lua_pcall(lua_State* L, int argument_count, int result_count);

}  // namespace orvik::roon
