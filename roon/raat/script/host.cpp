#include "roon/raat/script/host.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "roon/raat/script/sandbox.h"
#include "roon/raat/script/uv_binding.h"
#include "roon/runtime/clock.h"
#include "utility/expect.h"
#include "utility/log_priority.h"

namespace orvik::roon {
namespace {

constexpr int64_t kGraceNs = kNanosecondsPerSecond;
// A script with many handlers that will not end would otherwise hold its session's place for as many graces.
constexpr int64_t kMostGracesInAll = 5;
constexpr int kInstructionsPerCheck = 1000;
// The work itself and the message handler.
constexpr int kSlotsForProtectedCall = 2;

constexpr char kDefineErrorHandler[] =
    "function on_script_error(emsg) raat.log.error(\"script error: \" .. tostring(emsg))\n"
    " raat.log.error(debug.traceback()) end";

// Once overdue it strikes at every instruction, so that no loop around a pcall gets any further.
void abort_when_overdue(lua_State* L, lua_Debug*) {
  const bool overdue = ScriptHost::of(L).is_overdue();
  lua_sethook(L, abort_when_overdue, LUA_MASKCOUNT, overdue ? 1 : kInstructionsPerCheck);
  if (overdue) luaL_error(L, "script aborted: the session is ending");
}

// An error outside every protected call, which leaves nothing to do but stop.
int panic(lua_State* L) {
  const char* message = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "error object is not a string";
  PrintLog(stderr, LogPriority::kCritical, "PANIC: unprotected error in call to Lua API (%s)\n", message);
  return 0;
}

// The message handler. It keeps the message, whatever the script's handler returns. That handler is skipped
// for an abort, since it would run inside the hook, where nothing could abort it in turn.
int report_error(lua_State* L) {
  if (!ScriptHost::of(L).is_overdue()) {
    lua_getglobal(L, "on_script_error");
    lua_pushvalue(L, 1);
    lua_pcall(L, 1, 0, 0);
  }
  lua_settop(L, 1);
  return 1;
}

// Like lua_pcall: a failure leaves the error on the stack.
bool call_reporting_errors(lua_State* L, int argument_count, int result_count) {
  const int handler = lua_gettop(L) - argument_count;
  lua_pushcfunction(L, report_error);
  lua_insert(L, handler);
  const int status = lua_pcall(L, argument_count, result_count, handler);
  lua_remove(L, handler);
  return status == LUA_OK;
}

// A chunk that does not compile leaves its message in place of the function. Compiled chunks are refused: Lua
// does not check them, and a crafted one can write anywhere.
bool load_text(lua_State* L, std::string_view text, const char* name) {
  return luaL_loadbufferx(L, text.data(), text.size(), name, "t") == LUA_OK;
}

// Replaces the table on top of the stack with an array of its values, and returns their number.
lua_Integer snapshot_values(lua_State* L) {
  luaL_checktype(L, -1, LUA_TTABLE);
  lua_newtable(L);
  lua_Integer count = 0;
  for (lua_pushnil(L); lua_next(L, -3);) lua_rawseti(L, -3, ++count);
  lua_remove(L, -2);
  return count;
}

}  // namespace

ScriptHost& ScriptHost::of(lua_State* L) {
  ScriptHost* host = nullptr;
  std::memcpy(&host, lua_getextraspace(L), sizeof(host));
  return *host;
}

bool ScriptHost::open() {
  if (uv_loop_init(&loop_.emplace()) != 0) {
    loop_.reset();
    return false;
  }
  if (events_->open(&*loop_) != 0) return false;

  state_.reset(lua_newstate(ScriptMemory::allocate, &memory_));
  OVK_ASSERT(state_ != nullptr);
  lua_State* L = state();
  lua_atpanic(L, panic);
  const ScriptHost* const self = this;
  std::memcpy(lua_getextraspace(L), &self, sizeof(self));
  lua_sethook(L, abort_when_overdue, LUA_MASKCOUNT, kInstructionsPerCheck);
  open_confined_libraries(L);
  preload_uv_binding(L, &*loop_);
  OVK_ASSERT(!execute("uv = require('luv')", "line"));
  OVK_ASSERT(!execute(kDefineErrorHandler, "line"));
  return true;
}

void ScriptHost::run() {
  events_->claim_thread();
  // The loop is no script of the controller's: each call that it makes into one is held to the limit.
  if (load_and_call("uv.run()", "line", /*limited=*/false) && on_failure_) on_failure_();
}

void ScriptHost::end_scripts() {
  scripts_ended_ = true;
  events_->close();
  if (loop_) uv_stop(&*loop_);
}

void ScriptHost::close() {
  end_scripts();
  if (loop_) {
    // The loop must be done before the interpreter goes: cancelled requests still call into it.
    const auto close_handle = [](uv_handle_t* handle, void*) {
      if (!uv_is_closing(handle)) uv_close(handle, nullptr);
    };
    uv_walk(&*loop_, close_handle, nullptr);
    while (uv_loop_close(&*loop_) == UV_EBUSY) uv_run(&*loop_, UV_RUN_DEFAULT);
  }
  state_.reset();
  loop_.reset();
}

std::optional<std::string> ScriptHost::execute(std::string_view text, const char* name) {
  return load_and_call(text, name, /*limited=*/true);
}

std::optional<std::string> ScriptHost::preload(std::string_view text, const char* name, const char* module) {
  std::optional<std::string> syntax_error;
  const auto error = attempt([&](lua_State* L) {
    luaL_getsubtable(L, LUA_REGISTRYINDEX, LUA_PRELOAD_TABLE);
    if (load_text(L, text, name)) return lua_setfield(L, -2, module);
    syntax_error = to_text(L, -1);
  });
  return error ? error : syntax_error;
}

void ScriptHost::protect(const Work& work) {
  if (attempt(work) && on_failure_) on_failure_();
}

void ScriptHost::call_handlers(const char* member, const char* table, const PushArguments& push_arguments) {
  protect([&](lua_State* L) {
    push_raat_member(L, member);
    lua_getfield(L, -1, table);
    const lua_Integer count = snapshot_values(L);
    for (lua_Integer i = 1; i <= count; ++i) {
      lua_rawgeti(L, -1, i);
      RAAT__session_lua_pcall(L, push_arguments(L), 0);
    }
  });
}

void ScriptHost::set_deadline() {
  deadline_ns_ = std::min(RC__now_ns() + kGraceNs, latest_deadline_ns_.load());
}

void ScriptHost::cap_deadlines() {
  const int64_t latest_ns = RC__now_ns() + kMostGracesInAll * kGraceNs;
  latest_deadline_ns_ = std::min(latest_ns, latest_deadline_ns_.load());
}

bool ScriptHost::is_overdue() const {
  const int64_t deadline_ns = deadline_ns_;
  return deadline_ns != INT64_MAX && RC__now_ns() > deadline_ns;
}

std::optional<std::string> ScriptHost::load_and_call(std::string_view text, const char* name, bool limited) {
  std::optional<std::string> syntax_error;
  const auto error = attempt(
      [&](lua_State* L) {
        if (load_text(L, text, name)) return lua_call(L, 0, 0);
        syntax_error = to_text(L, -1);
      },
      limited);
  return error ? error : syntax_error;
}

std::optional<std::string> ScriptHost::attempt(const Work& work, bool limited) {
  const ScriptMemory::Limit limit(memory_, limited);
  lua_State* L = state();
  if (!lua_checkstack(L, kSlotsForProtectedCall)) return "stack overflow";
  pending_work_ = &work;
  lua_pushcfunction(L, run_pending_work);
  const bool succeeded = call_reporting_errors(L, 0, 0);
  pending_work_ = nullptr;
  if (succeeded) return std::nullopt;
  std::string message = lua_isstring(L, -1)
                            ? std::string(check_text(L, -1))
                            : std::string("(error object is a ") + luaL_typename(L, -1) + " value)";
  lua_pop(L, 1);
  // What a script left behind when it ran out of memory often waits for its finalizer, which only a full
  // collection runs; without one the next script would find the memory still taken.
  lua_gc(L, LUA_GCCOLLECT, 0);
  return message;
}

// The work is not passed as an argument, because a script can get at this function through debug.getinfo.
int ScriptHost::run_pending_work(lua_State* L) {
  if (const Work* work = std::exchange(of(L).pending_work_, nullptr)) (*work)(L);
  return 0;
}

bool RAAT__session_lua_pcall(lua_State* L, int argument_count, int result_count) {
  ScriptHost& host = ScriptHost::of(L);
  const ScriptMemory::Limit limit(host.memory_, true);
  if (host.scripts_ended_ || !lua_checkstack(L, 1)) {
    lua_pop(L, argument_count + 1);
    return false;
  }
  if (call_reporting_errors(L, argument_count, result_count)) return true;
  lua_pop(L, 1);
  if (host.on_failure_) host.on_failure_();
  return false;
}

}  // namespace orvik::roon
