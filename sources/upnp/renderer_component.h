#pragma once

#include <optional>

#include "bus/source/bus_session.h"
#include "sources/upnp/playback.h"

namespace orvik::upnp {

// The component "dlnarend". It outlives restarts of the player, and builds the renderer anew when the device
// has been renamed. Belongs to the main loop.
class RendererComponent {
 public:
  RendererComponent(std::vector<NetworkInterface> interfaces, std::string model_url)
      : interfaces_(std::move(interfaces)), model_url_(std::move(model_url)) {}

  // In this order. Each logs its failure.
  bool Connect(OVDBusBusType bus_type);
  bool Start();

 private:
  bool create_renderer();
  void timer_function();

  void on_playerrestarted();
  void on_hostname_changed(const char* hostname, const char* caller_id);
  void on_current_master(const char* id);
  void on_playerstate(OVDBusPlaybackState state) { player_state_ = state; }
  void on_request(OVDBusRequest request, uint32_t argument);
  void on_becameinactive();

  const std::vector<NetworkInterface> interfaces_;
  const std::string model_url_;
  BusSession session_;
  std::string host_name_;
  bool renamed_ = false;  // since the renderer was built
  bool is_master_ = false;
  OVDBusPlaybackState player_state_ = OVDBUS_IDLE_STATE;
  std::optional<Playback> playback_;  // empty while there is no renderer
  AttachedSource timer_;
};

}  // namespace orvik::upnp
