#include "airplay/support/log/log_registry.h"

#include <unistd.h>

#include <algorithm>
#include <span>
#include <utility>

#include "airplay/support/base/ticks.h"
#include "airplay/support/log/log_level.h"
#include "airplay/support/text/cursor.h"

namespace airplay {
namespace {

constexpr std::string_view kCallbackConfig = "callback";

bool IsOutputVariable(std::string_view variable) {
  return EqualsIgnoringCase(variable, "output") || EqualsIgnoringCase(variable, "output2");
}

void ApplyLevel(LogCategory& category, std::string_view value) {
  if (const LogLevel level = LUStringToLevel(value); level >= 0) category.level = level;
}

void ApplyFlags(LogCategory& category, std::string_view words) {
  constexpr std::pair<std::string_view, LogFlags> kWords[] = {
      {"time", kLogFlags_PrintTime},         {"pid", kLogFlags_PrintPID},
      {"program", kLogFlags_PrintProgram},   {"category", kLogFlags_PrintCategory},
      {"level", kLogFlags_PrintLevel},       {"prefix", kLogFlags_PrintPrefix},
      {"function", kLogFlags_PrintFunction},
  };
  category.flags = kLogFlags_None;
  while (!words.empty()) {
    const std::string_view word = TakeField(words, ';');
    if (EqualsIgnoringCase(word, "none")) category.flags = kLogFlags_None;
    for (const auto& [name, flag] : kWords) {
      if (EqualsIgnoringCase(word, name)) category.flags |= flag;
    }
  }
  if (category.flags & kLogFlags_PrintPrefix)
    category.prefix = category.name.substr(0, category.name.find('_'));
}

void ApplyRate(LogCategory& category, std::string_view value) {
  category.rateMaxCount = static_cast<uint32_t>(TakeNumber(value).value_or(0));
  TakeCount(value, 1);
  category.rateInterval = MillisecondsToUpTicks(TakeNumber(value).value_or(0));
}

void ResetCategory(LogCategory& category) {
  category.level = kLogLevelUninitialized;
  category.output1 = category.output2 = nullptr;
}

}  // namespace

void LogRegistry::Add(LogCategory& category) {
  category.level = category.initLevel;
  const auto later = std::ranges::find_if(
      categories_, [&](const LogCategory* other) { return strnicmpx(other->name, category.name) > 0; });
  categories_.insert(later, &category);
  if (!category.initConfig.empty()) Control(category.initConfig);
  Apply(std::array{&category});
  if (!category.output1) FindOrCreateOutput({.value = "console"}, category.output1);
}

void LogRegistry::Remove(LogCategory& category) {
  std::erase(categories_, &category);
  ResetCategory(category);
  DropUnusedOutputs();
}

void LogRegistry::Clear() {
  for (LogCategory* category : categories_) ResetCategory(*category);
  *this = {};
}

OSStatus LogRegistry::Control(std::string_view actions) {
  while (!actions.empty()) {
    const std::string_view name = TakeUntil(actions, ":");
    if (!TakeChar(actions, ':')) return kMalformedErr;
    const std::string_view variable = TakeUntil(actions, "=");
    if (!TakeChar(actions, '=')) return kMalformedErr;
    const std::string_view value = TakeField(actions, ',');
    if (IsOutputVariable(variable) && strnicmp_prefix(value, kCallbackConfig) == 0) continue;
    Store({std::string(name), std::string(variable), std::string(value)});
  }
  return Apply(categories_);
}

OSStatus LogRegistry::SetCallback(std::string_view pattern, std::string_view variable,
                                  LogOutputCallback callback) {
  Store({std::string(pattern), std::string(variable), std::string(kCallbackConfig),
         CreateCallbackLogOutput(std::move(callback))});
  return Apply(categories_);
}

void LogRegistry::Store(Action action) {
  const auto same = std::ranges::find_if(actions_, [&](const Action& stored) {
    return EqualsIgnoringCase(stored.name, action.name) &&
           EqualsIgnoringCase(stored.variable, action.variable);
  });
  if (same == actions_.end()) return actions_.push_back(std::move(action));
  same->value = std::move(action.value);
  same->callback = std::move(action.callback);
}

OSStatus LogRegistry::Apply(std::span<LogCategory* const> categories) {
  OSStatus status = kNoErr;
  for (LogCategory* category : categories) {
    for (const Action& action : actions_) {
      if (!RegexMatch(action.name, category->name)) continue;
      if (EqualsIgnoringCase(action.variable, "level")) ApplyLevel(*category, action.value);
      if (EqualsIgnoringCase(action.variable, "flags")) ApplyFlags(*category, action.value);
      if (EqualsIgnoringCase(action.variable, "rate")) ApplyRate(*category, action.value);
    }
    if (status == kNoErr) status = ApplyOutputs(*category);
  }
  DropUnusedOutputs();
  return status;
}

OSStatus LogRegistry::ApplyOutputs(LogCategory& category) {
  for (const Action& action : actions_) {
    if (!IsOutputVariable(action.variable) || !RegexMatch(action.name, category.name)) continue;
    AP_RETURN_IF_ERROR(
        FindOrCreateOutput(action, action.variable.ends_with('2') ? category.output2 : category.output1));
  }
  return kNoErr;
}

OSStatus LogRegistry::FindOrCreateOutput(const Action& action, LogOutput*& slot) {
  const auto existing = std::ranges::find_if(outputs_, [&](const NamedOutput& named) {
    return action.callback ? named.output == action.callback : EqualsIgnoringCase(named.config, action.value);
  });
  std::shared_ptr<LogOutput> output = existing != outputs_.end() ? existing->output : action.callback;
  if (existing == outputs_.end() && !action.value.empty()) {
    if (!output) AP_RETURN_IF_ERROR(CreateLogOutput(action.value, output));
    outputs_.push_back({action.value, output});
  }
  slot = output.get();
  return kNoErr;
}

void LogRegistry::DropUnusedOutputs() {
  std::erase_if(outputs_, [&](const NamedOutput& named) {
    return std::ranges::none_of(categories_, [&](const LogCategory* category) {
      return category->output1 == named.output.get() || category->output2 == named.output.get();
    });
  });
}

std::string_view LogRegistry::ConfigOf(const LogOutput* output) const {
  for (const NamedOutput& named : outputs_) {
    if (named.output.get() == output) return named.config;
  }
  return "";
}

std::string LogRegistry::ActionsAsText() const {
  std::string text;
  for (const Action& action : actions_) {
    if (!action.callback)
      text += StringF("%?s%s:%s=%s", !text.empty(), ",", action.name, action.variable, action.value);
  }
  return text;
}

std::string LogRegistry::Describe() const {
  size_t nameWidth = 0;
  size_t levelWidth = 0;
  for (const LogCategory* category : categories_) {
    nameWidth = std::max(nameWidth, category->name.size());
    levelWidth = std::max(levelWidth, _LULevelToString(category->level).size());
  }
  std::string text = StringF("=== LogUtils (%s, PID %llu) ===\n", program_invocation_short_name, getpid());
  for (const LogCategory* category : categories_) {
    text += StringF("  %-*s  L=%-*s  R=%u/%-5llu  O1=%s  O2=%s\n", nameWidth, category->name, levelWidth,
                    _LULevelToString(category->level), category->rateMaxCount,
                    UpTicksToMilliseconds(category->rateInterval), ConfigOf(category->output1),
                    ConfigOf(category->output2));
  }
  if (!actions_.empty()) text += "\n";
  for (const Action& action : actions_) {
    if (!action.callback) text += StringF("  Action: %s:%s=%s\n", action.name, action.variable, action.value);
  }
  return text;
}

}  // namespace airplay
