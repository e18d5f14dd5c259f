#pragma once

#include <map>

#include "roon/raat/plugins/output_plugin.h"
#include "roon/raat/script/plugin_support.h"

namespace orvik::roon {

// The set-ups of the output that one session has asked for and that are not yet over, with the script's
// handlers for each. What the plug-in reports about one that is over is dropped. It belongs to the session's
// thread.
class OutputSetups {
 public:
  OutputSetups(ScriptHost& host, RAAT__OutputPlugin& plugin) : host_(host), plugin_(plugin) {}
  // Tears down what the session still holds, completed or not.
  ~OutputSetups();

  // `handlers` is a registry reference to the table with on_setup and on_output_lost; it is taken over.
  void setup(const RAAT__StreamFormat& format, int handlers);
  RC__Status teardown(RAAT__OutputToken token);

 private:
  using Id = uint64_t;

  struct Setup {
    int handlers;
    std::optional<RAAT__OutputToken> token;
  };

  void on_result(Id id, RC__Status status, RAAT__OutputToken token);
  void on_lost(Id id, const std::optional<std::string>& reason);
  void call_handler(Id id, const char* name, const ScriptHost::PushArguments& push_arguments);
  void release(Id id);

  ScriptHost& host_;
  RAAT__OutputPlugin& plugin_;
  std::map<Id, Setup> setups_;
  Id last_id_ = 0;
};

}  // namespace orvik::roon
