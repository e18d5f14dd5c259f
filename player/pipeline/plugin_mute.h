#pragma once

// The interface between the player and its mute plug-ins. A plug-in is a shared object that defines CreateFn.

namespace orvik {

class Plugin {
 public:
  virtual ~Plugin() = default;
};

// Mutes the amplifier. The calls come one at a time, though not always on the same thread. This class itself
// serves where there is no plug-in.
class PluginMute : public Plugin {
 public:
  virtual void Mute() {}
  virtual void Unmute() {}
};

}  // namespace orvik

// The caller owns the new object, and destroys it before it unloads the plug-in.
extern "C" orvik::PluginMute* CreateFn();
