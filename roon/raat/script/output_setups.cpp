#include "roon/raat/script/output_setups.h"

#include <algorithm>

namespace orvik::roon {

OutputSetups::~OutputSetups() {
  for (const auto& [id, setup] : setups_) {
    if (setup.token) plugin_.teardown(*setup.token);
  }
}

void OutputSetups::setup(const RAAT__StreamFormat& format, int handlers) {
  const Id id = ++last_id_;
  setups_[id] = {handlers};
  const auto report_result = [this, id, events = host_.events()](RC__Status status, RAAT__OutputToken token) {
    events->deliver([=, this] { on_result(id, status, token); });
  };
  const auto report_loss = [this, id, events = host_.events()](const json_t* reason) {
    events->deliver([this, id, text = optional_json_text(reason)] { on_lost(id, text); });
  };
  const RAAT__OutputToken token = plugin_.setup(format, report_result, report_loss);
  // The script's handlers may have run meanwhile, and ended this set-up.
  if (const auto setup = setups_.find(id); setup != setups_.end()) setup->second.token = token;
}

RC__Status OutputSetups::teardown(RAAT__OutputToken token) {
  if (const RC__Status status = plugin_.teardown(token)) return status;
  const auto setup =
      std::ranges::find_if(setups_, [token](const auto& entry) { return entry.second.token == token; });
  if (setup != setups_.end()) release(setup->first);
  return RC__STATUS_SUCCESS;
}

void OutputSetups::on_result(Id id, RC__Status status, RAAT__OutputToken token) {
  const auto setup = setups_.find(id);
  if (setup == setups_.end()) return;
  const bool succeeded = status == RC__STATUS_SUCCESS;
  if (succeeded) setup->second.token = token;
  call_handler(id, "on_setup", [&](lua_State* L) {
    lua_pushboolean(L, succeeded);
    if (succeeded) {
      lua_pushinteger(L, token);
    } else {
      lua_pushstring(L, RC__status_to_string(status));
    }
    return 2;
  });
  if (!succeeded) release(id);
}

void OutputSetups::on_lost(Id id, const std::optional<std::string>& reason) {
  if (!setups_.contains(id)) return;
  call_handler(id, "on_output_lost", [&](lua_State* L) {
    push_optional_text(L, reason);
    return 1;
  });
  const auto setup = setups_.find(id);
  if (setup == setups_.end()) return;
  if (id == last_id_ && setup->second.token) plugin_.teardown(*setup->second.token);
  release(id);
}

void OutputSetups::call_handler(Id id, const char* name, const ScriptHost::PushArguments& push_arguments) {
  const int handlers = setups_.at(id).handlers;
  host_.protect([&](lua_State* L) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, handlers);
    lua_getfield(L, -1, name);
    RAAT__session_lua_pcall(L, push_arguments(L), 0);
  });
}

void OutputSetups::release(Id id) {
  const auto setup = setups_.extract(id);
  if (!setup) return;
  host_.protect([&](lua_State* L) { luaL_unref(L, LUA_REGISTRYINDEX, setup.mapped().handlers); });
}

}  // namespace orvik::roon
