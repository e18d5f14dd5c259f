#pragma once

#include <span>
#include <vector>

#include "airplay/support/log/log_output.h"

namespace airplay {

// The categories that have joined the log, the actions that configure them and the outputs in use.
// The logging mutex guards it.
class LogRegistry {
 public:
  void Add(LogCategory& category);
  void Remove(LogCategory& category);
  void Clear();

  // Stores the actions of a control string (without its prefixes) and applies all stored ones.
  OSStatus Control(std::string_view actions);
  OSStatus SetCallback(std::string_view pattern, std::string_view variable, LogOutputCallback callback);
  void ClearActions() { actions_.clear(); }

  // The actions as a control string, without the callbacks.
  std::string ActionsAsText() const;
  std::string Describe() const;

 private:
  struct Action {
    std::string name;
    std::string variable;
    std::string value;
    std::shared_ptr<LogOutput> callback;  // Stands in for `value`.
  };

  struct NamedOutput {
    std::string config;
    std::shared_ptr<LogOutput> output;
  };

  void Store(Action action);
  OSStatus Apply(std::span<LogCategory* const> categories);
  OSStatus ApplyOutputs(LogCategory& category);
  OSStatus FindOrCreateOutput(const Action& action, LogOutput*& slot);
  void DropUnusedOutputs();
  std::string_view ConfigOf(const LogOutput* output) const;

  std::vector<LogCategory*> categories_;  // Sorted by name.
  std::vector<Action> actions_;
  std::vector<NamedOutput> outputs_;
};

}  // namespace airplay
