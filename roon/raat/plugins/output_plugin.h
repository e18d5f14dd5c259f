#pragma once

#include <functional>
#include <vector>

#include "roon/raat/audio/stream.h"
#include "roon/raat/plugins/plugin.h"

namespace orvik::roon {

// Names one set-up of the output. A newer set-up makes the older tokens invalid.
using RAAT__OutputToken = int64_t;

// The device's audio output: idle, set up for a format, or started on a stream. Times are in nanoseconds on
// the output's own clock.
class RAAT__OutputPlugin : public RAAT__Plugin {
 public:
  // These come on any thread, also from within the call that caused them. `reason` may be null.
  using SetupCallback = std::function<void(RC__Status status, RAAT__OutputToken token)>;
  using LostCallback = std::function<void(const json_t* reason)>;

  virtual std::vector<RAAT__StreamFormat> get_supported_formats() const = 0;

  // The outcome goes to `on_result`. The token is returned too, so that a set-up can be torn down before
  // that.
  virtual RAAT__OutputToken setup(const RAAT__StreamFormat& format, SetupCallback on_result,
                                  LostCallback on_lost) = 0;
  virtual RC__Status teardown(RAAT__OutputToken token) = 0;
  // Takes the output from whoever has it.
  virtual RC__Status force_teardown(const json_t* reason) = 0;

  virtual RC__Status start(RAAT__OutputToken token, int64_t start_time, int64_t start_index,
                           RAAT__StreamRef stream) = 0;
  virtual RC__Status stop(RAAT__OutputToken token) = 0;

  virtual RC__Status get_local_time(RAAT__OutputToken token, int64_t& time) = 0;
  virtual RC__Status set_remote_time(RAAT__OutputToken token, int64_t offset, bool is_new_clock) = 0;

  virtual RC__Status get_output_delay(RAAT__OutputToken, int64_t& /*delay*/) {
    return RC__STATUS_NOT_IMPLEMENTED;
  }
  virtual RC__Status set_software_volume(double) { return RC__STATUS_NOT_IMPLEMENTED; }
  virtual RC__Status send_message(const json_t&) { return RC__STATUS_NOT_IMPLEMENTED; }

  RC__CallbackId add_message_listener(RAAT__Listeners<json_t>::Listener listener) {
    return message_listeners_.add(std::move(listener));
  }
  void remove_message_listener(RC__CallbackId id) { message_listeners_.remove(id); }

 protected:
  using RAAT__Plugin::RAAT__Plugin;

  RAAT__Listeners<json_t> message_listeners_;
};

}  // namespace orvik::roon
