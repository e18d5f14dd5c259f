/*
 * Tracks whether this component is selected, not selected or in standby, and tells listeners.
 * Requests from controllers and callbacks from the bridge both change one atomic state, so either
 * side can come at any moment. Only a standby request goes on to the device; selecting changes
 * just the state and the listeners' view.
 */
#include <atomic>

#include "roon/platform/bridge/bridge.h"
#include "roon/platform/plugins/plugins.h"

namespace orvik::roon {
namespace {

// Only keeps the state: it is setting up the output that makes this component master.
class OrvikSourceSelectionPlugin final : public RAAT__SourceSelectionPlugin {
 public:
  OrvikSourceSelectionPlugin(RAAT__Log* log, json_t* config)
      : RAAT__SourceSelectionPlugin(config), log_(log) {
    orvik_set_source_selection_callbacks({
        .unmastered = [this](const char* new_master) { notify_unmastered(new_master); },
        .request = [this](OVDBusRequest request, uint32_t) { notify_request(request); },
        .playback_state = [this](OVDBusPlaybackState state) { notify_playback_state(state); },
    });
    RAAT__LOG(log_, kTrace, "[orvik] source selection plugin initialised");
  }

  // The callbacks capture this, so they are taken back here.
  ~OrvikSourceSelectionPlugin() override { orvik_set_source_selection_callbacks({}); }

  State get_state() override { return state_; }

  void request_source(const RequestCallback& on_result) override {
    RAAT__LOG(log_, kTrace, "[orvik] source_selection_request_source: selected");
    enter(State::kSelected);
    on_result(RC__STATUS_SUCCESS, nullptr);
  }

  bool has_request_standby() const override { return orvik_standby_supported(); }

  void request_standby(const RequestCallback& on_result) override {
    RAAT__LOG(log_, kTrace, "[orvik] source_selection_request_standby: standby");
    // Entering standby before asking the device means that a standby request coming back from the
    // bridge finds the state already set and is not announced twice. The caller also gets its
    // answer before the device is asked.
    enter(State::kStandby);
    on_result(RC__STATUS_SUCCESS, nullptr);
    orvik_request_standby();
  }

 private:
  // Stores before notifying, so a listener that asks for the state does not see the old one.
  // Listeners are called even if the state was already the same.
  void enter(State state) {
    state_ = state;
    state_listeners_.invoke(state);
  }

  void notify_unmastered(const char* new_master) {
    RAAT__LOG(log_, kTrace, "[orvik] notify_unmastered: deselected by %s", new_master);
    enter(State::kNotSelected);
  }

  void notify_request(OVDBusRequest request) {
    if (request != OVDBUS_REQUEST_STANDBY) return;
    RAAT__LOG(log_, kTrace, "[orvik] notify_standby");
    // The exchange sets the state and tells in one step whether it changed, so of two simultaneous
    // requests only one notifies.
    if (state_.exchange(State::kStandby) != State::kStandby) state_listeners_.invoke(State::kStandby);
  }

  void notify_playback_state(OVDBusPlaybackState playback_state) {
    State standby = State::kStandby;
    // Playing ends standby but does not select this component. The exchange succeeds only from
    // kStandby, so a selected component stays selected. On failure it overwrites the local
    // variable, which is why that is not a constant.
    if (playback_state == OVDBUS_PLAYING_STATE &&
        state_.compare_exchange_strong(standby, State::kNotSelected)) {
      state_listeners_.invoke(State::kNotSelected);
    }
  }

  RAAT__Log* const log_;
  std::atomic<State> state_ = State::kNotSelected;
};

}  // namespace

RC__Status RAAT__orvik_source_selection_plugin_new(RAAT__Device& device, json_t* config,
                                                   std::unique_ptr<RAAT__SourceSelectionPlugin>& out) {
  return RC__object_new<OrvikSourceSelectionPlugin>(out, &RAAT__device_get_log(device), config);
}

}  // namespace orvik::roon
