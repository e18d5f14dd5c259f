#pragma once

#include <string_view>

#include "roon/raat/plugins/plugin.h"
#include "utility/bytes.h"

namespace orvik::roon {

// Shows on the device what the controller plays, and sends the device's buttons to the controller.
class RAAT__TransportPlugin : public RAAT__Plugin {
 public:
  virtual bool has_update_status() const = 0;
  virtual RC__Status update_status(const json_t* status) = 0;

  virtual bool has_update_artwork() const = 0;
  // No type and no data clear the artwork.
  virtual RC__Status update_artwork(std::string_view mime_type, ByteView data) = 0;

  RC__CallbackId add_control_listener(RAAT__Listeners<json_t>::Listener listener) {
    return control_listeners_.add(std::move(listener));
  }
  void remove_control_listener(RC__CallbackId id) { control_listeners_.remove(id); }

 protected:
  using RAAT__Plugin::RAAT__Plugin;

  RAAT__Listeners<json_t> control_listeners_;
};

}  // namespace orvik::roon
