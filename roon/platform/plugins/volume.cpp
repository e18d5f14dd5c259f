/*
 * Connects the controller's volume and mute to the bridge, which is asked afresh for every state.
 * Depending on the model, the volume is a number up to 100 or only steps up and down, and setting
 * a number is refused in the second case. Listeners hear of changes in two ways: from the bridge's
 * callback, and directly after a mute is applied here.
 */
#include "roon/platform/bridge/bridge.h"
#include "roon/platform/plugins/plugins.h"

namespace orvik::roon {
namespace {

constexpr double kLoudest = 100;

// With incremental volume the percentage is dropped, and maximum and value keep their defaults, so
// callers can pass it in either case.
RAAT__VolumeState make_state(uint32_t percent, bool mute) {
  if (orvik_use_incremental_volume()) return {.type = RAAT__VolumeType::kIncremental, .mute = mute};
  return {.type = RAAT__VolumeType::kNumber,
          .max = kLoudest,
          .value = static_cast<double>(percent),
          .mute = mute};
}

// The volume as a percentage, or in steps on the models that know no more. The bridge holds the state.
class OrvikVolumePlugin final : public RAAT__VolumePlugin {
 public:
  OrvikVolumePlugin(RAAT__Log* log, json_t* config) : RAAT__VolumePlugin(config), log_(log) {
    orvik_set_volume_callbacks({.changed = std::bind_front(&OrvikVolumePlugin::notify_volume_change, this)});
    RAAT__LOG(log_, kTrace, "[orvik] volume plugin initialised");
  }

  // The callback is bound to this object, so it is taken back here.
  ~OrvikVolumePlugin() override { orvik_set_volume_callbacks({}); }

  State get_state() override {
    const State state = make_state(orvik_get_volume_percent(), orvik_get_mute());
    RAAT__LOG(log_, kTrace, "[orvik] volume_get_state: min %f max %f value %f", state.min, state.max,
              state.value);
    return state;
  }

  // Does not notify listeners itself; notify_volume_change() does so when the bridge reports a
  // change.
  RC__Status set_volume(double value) override {
    if (orvik_use_incremental_volume()) {
      RAAT__LOG(log_, kError, "[orvik] volume_set_volume: not supported with incremental volume");
      return RC__STATUS_NOT_SUPPORTED;
    }
    // Both ends are allowed. The test must come before the cast below, because converting a
    // negative or far too large double to uint32_t is undefined.
    const bool in_range = value >= 0 && value <= kLoudest;  // NaN is not
    if (!in_range) {
      RAAT__LOG(log_, kError, "[orvik] volume_set_volume: out of range %f", value);
      return RC__STATUS_INVALID_ARGUMENT;
    }
    RAAT__LOG(log_, kTrace, "[orvik] volume_set_volume: volume_value %f", value);
    // The cast cuts off the fraction, so 42.9 sets 42.
    orvik_set_volume_percent(static_cast<uint32_t>(value));
    return RC__STATUS_SUCCESS;
  }

  RC__Status increment_volume(RAAT__VolumeIncrement how) override {
    const bool up = how == RAAT__VolumeIncrement::kUp;
    RAAT__LOG(log_, kTrace, "[orvik] volume_increment_volume: %s", up ? "up" : "down");
    up ? orvik_increment_volume() : orvik_decrement_volume();
    // A step in either direction, also down, ends a mute. The step comes first, so the state sent
    // with the unmute is read after it.
    if (orvik_get_mute()) apply_mute(false);
    return RC__STATUS_SUCCESS;
  }

  RC__Status set_mute(bool mute) override {
    RAAT__LOG(log_, kTrace, "[orvik] volume_set_mute: mute_value %d", mute);
    apply_mute(mute);
    return RC__STATUS_SUCCESS;
  }

  RC__Status toggle_mute() override {
    // Starts from the bridge's mute and not a remembered one, so a mute made elsewhere on the
    // device is toggled correctly.
    const bool mute = !orvik_get_mute();
    RAAT__LOG(log_, kTrace, "[orvik] volume_toggle_mute: %d", mute);
    apply_mute(mute);
    return RC__STATUS_SUCCESS;
  }

 private:
  void apply_mute(bool mute) {
    orvik_set_mute(mute);
    RAAT__LOG(log_, kTrace, "[orvik] volume set_mute: invoke");
    // Reads volume and mute back from the bridge, so listeners get what it reports and not merely
    // what was asked for.
    state_listeners_.invoke(make_state(orvik_get_volume_percent(), orvik_get_mute()));
  }

  // Uses the values that came with the callback and does not ask the bridge for them again.
  void notify_volume_change(uint32_t percent, bool mute) {
    RAAT__LOG(log_, kTrace, "[orvik] notify_volume_change: volume_value %d invoke", percent);
    state_listeners_.invoke(make_state(percent, mute));
  }

  RAAT__Log* const log_;
};

}  // namespace

RC__Status RAAT__orvik_volume_plugin_new(RAAT__Device& device, json_t* config,
                                         std::unique_ptr<RAAT__VolumePlugin>& out) {
  return RC__object_new<OrvikVolumePlugin>(out, &RAAT__device_get_log(device), config);
}

}  // namespace orvik::roon
