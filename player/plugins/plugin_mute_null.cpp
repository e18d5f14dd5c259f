#include "player/pipeline/plugin_mute.h"
#include "utility/debug_log.h"

namespace orvik {

// For hardware without a mute: it only logs.
class PluginMuteNull final : public PluginMute {
 public:
  void Mute() override { DebugLog::Output(DebugLog::VERBOSE, "PluginMuteNull::Mute\n"); }
  void Unmute() override { DebugLog::Output(DebugLog::VERBOSE, "PluginMuteNull::Unmute\n"); }
};

}  // namespace orvik

orvik::PluginMute* CreateFn() { return new orvik::PluginMuteNull; }
