#pragma once

#include <string>

#include "bus/codegen/ovkdbus_codegen_component_control.h"
#include "player/dbus/exported_interface.h"
#include "player/dbus/ovkplayer_dbus_component.h"
#include "player/dbus/service_context.h"

namespace orvik {

// Serves com.vantrell.component.control for one component. A transport request goes to the component that
// owns the current playable, if that is another one and has asked for it; otherwise the player acts. Main
// thread only.
class OVKPlayerDBusComponentControl {
 public:
  OVKPlayerDBusComponentControl(OVKPlayerDBusComponent& registry, const ServiceContext& context,
                                const std::string& path, const MethodGuard& guard);
  ~OVKPlayerDBusComponentControl();

 private:
  Reply Master();
  Reply GetSoftVolume();

  void Next();
  void Previous();
  void Stop();
  void Pause();
  void PauseToggle();
  void Resume();
  void SeekOffset(guint offset_ms);
  void NotifyStandby();
  void Repeat(guint mode);
  void RepeatOverride(guint mode);
  void RepeatCycle();
  void RepeatToggle();
  void Shuffle(gboolean enable);
  void ShuffleToggle();
  void SetSoftVolume(guint percentage);
  void Flush();
  void NotifyPlaybackState(guint state);
  void SetProgressOffset(gboolean notify, guint offset_ms);

  // The owner of the playable at the queue's step; empty if there is none.
  std::string GetPlayableComponent() const;
  // True if the request has been passed to that owner, so that the player must not act.
  bool HandOff(const std::string& playable_component, ComponentRequest request, uint32_t argument = 0);
  void LogCall(const char* method) const;

  OVKPlayerDBusComponent& registry_;
  OVKPlayerAPI& player_;
  OVKPlayerDBusState& state_;
  const std::string path_;
  OVKDBusComponentControl* const component_control_skeleton_;
  ExportedInterface interface_;
};

}  // namespace orvik
