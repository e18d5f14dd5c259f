#pragma once

#include <memory>
#include <mutex>

#include "roon/raat/plugins/state_plugin.h"
#include "roon/raat/script/plugin_support.h"

namespace orvik::roon {

// Keeps raat[member].state up to date and calls raat[member].state_change_handlers. When several changes wait
// for the session's thread, each is shown as the latest state.
template <typename State>
class StateBinding : public PluginBinding {
 public:
  using PushState = void (*)(lua_State*, const State&);

  // Adds the two fields to the table on top of the stack.
  StateBinding(lua_State* L, RAAT__StatePlugin<State>& plugin, const char* member, PushState push_state)
      : host_(ScriptHost::of(L)), plugin_(plugin), member_(member), push_state_(push_state) {
    listener_ =
        plugin.add_state_listener([this, latest = latest_, events = host_.events()](const State& state) {
          latest->store(state);
          events->deliver([this] { show(latest_->load()); });
        });
    set_empty_table(L, "state_change_handlers");
    push_state(L, plugin.get_state());
    lua_setfield(L, -2, "state");
  }

  ~StateBinding() override { plugin_.remove_state_listener(listener_); }

 private:
  class Latest {
   public:
    void store(const State& state) {
      const std::lock_guard lock(mutex_);
      state_ = state;
    }
    State load() {
      const std::lock_guard lock(mutex_);
      return state_;
    }

   private:
    std::mutex mutex_;
    State state_{};
  };

  void show(const State& state) {
    host_.protect([&](lua_State* L) {
      push_raat_member(L, member_);
      push_state_(L, state);
      lua_setfield(L, -2, "state");
    });
    host_.call_handlers(member_, "state_change_handlers", [&](lua_State* L) {
      push_state_(L, state);
      return 1;
    });
  }

  ScriptHost& host_;
  RAAT__StatePlugin<State>& plugin_;
  const char* const member_;
  const PushState push_state_;
  const std::shared_ptr<Latest> latest_ = std::make_shared<Latest>();
  RC__CallbackId listener_ = 0;
};

}  // namespace orvik::roon
