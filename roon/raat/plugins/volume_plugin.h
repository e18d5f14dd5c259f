#pragma once

#include "roon/raat/plugins/state_plugin.h"

namespace orvik::roon {

enum class RAAT__VolumeType { kNone, kNumber, kDb, kIncremental, kHiddenNumber };
enum class RAAT__VolumeIncrement { kUp, kDown };

struct RAAT__VolumeState {
  RAAT__VolumeType type = RAAT__VolumeType::kNone;
  double min = 0;
  double max = 0;
  double value = 0;
  bool mute = false;
  double step = 0;
  double db_min = 0;
  double db_max = 0;
};

// The device's volume control.
class RAAT__VolumePlugin : public RAAT__StatePlugin<RAAT__VolumeState> {
 public:
  virtual RC__Status set_volume(double) { return RC__STATUS_NOT_IMPLEMENTED; }
  virtual RC__Status increment_volume(RAAT__VolumeIncrement) { return RC__STATUS_NOT_IMPLEMENTED; }
  virtual RC__Status set_mute(bool) { return RC__STATUS_NOT_IMPLEMENTED; }
  virtual RC__Status toggle_mute() { return RC__STATUS_NOT_IMPLEMENTED; }

 protected:
  using RAAT__StatePlugin::RAAT__StatePlugin;
};

}  // namespace orvik::roon
