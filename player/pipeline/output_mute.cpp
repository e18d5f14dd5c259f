#include "player/pipeline/output_mute.h"

namespace orvik {

OutputMute::OutputMute(const std::string& plugin_mute_name) {
  if (!plugin_mute_name.empty() && OVK_EXPECT(plugin_loader_.Load(plugin_mute_name))) {
    plugin_mute_ = plugin_loader_.Create();
  }
  if (!plugin_mute_) plugin_mute_ = std::make_unique<PluginMute>();
}

void OutputMute::Set(bool mute) {
  const std::lock_guard lock(mutex_);
  if (plugin_muted_ == mute) return;
  plugin_muted_ = mute;
  if (mute) {
    plugin_mute_->Mute();
  } else {
    plugin_mute_->Unmute();
  }
}

}  // namespace orvik
