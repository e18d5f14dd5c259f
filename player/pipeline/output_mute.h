#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "player/pipeline/plugin_loader.h"
#include "player/pipeline/plugin_mute.h"

namespace orvik {

// The amplifier's mute, through the named plug-in; without one it does nothing. Callable from any thread.
class OutputMute {
 public:
  explicit OutputMute(const std::string& plugin_mute_name);

  // The plug-in hears only of changes.
  void Set(bool mute);

 private:
  PluginLoader<PluginMute> plugin_loader_;

  std::mutex mutex_;
  std::unique_ptr<PluginMute> plugin_mute_;
  std::optional<bool> plugin_muted_;  // unknown at first: the previous run may have left it either way
};

}  // namespace orvik
