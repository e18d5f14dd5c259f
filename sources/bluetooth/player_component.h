#pragma once

#include "sources/bluetooth/playback.h"
#include "sources/bluetooth/remote_control.h"

namespace orvik::bluetooth {

// The component "bluetooth": it plays the transport that started last, and drops that phone when another
// source takes the output. Belongs to the main loop.
class PlayerComponent : public TransportObserver {
 public:
  // `connection` is the one to BlueZ. Without a player it waits for one to appear.
  PlayerComponent(OVDBusBusType bus_type, GDBusConnection* connection);
  ~PlayerComponent() override { destruct_component(); }

  RemoteControl& remote_control() { return remote_; }

  void start_ovplayer(const bt_transport& transport) override;
  void pause_ovplayer(const bt_transport& transport) override;
  void resume_ovplayer(const bt_transport& transport) override;
  void stop_ovplayer(const bt_transport& transport) override;
  void volume_ovplayer() override;

 private:
  void setup_component();
  void destruct_component();
  void PlayNewItem(const bt_transport& transport);
  void DisconnectPlayingPhone();

  void on_playerrestarted();
  void on_current_master(const char* id);
  void on_becameactive() { remote_.Resend(true, __func__); }
  void on_metadata(const char*, uint32_t flags) { remote_.on_metadata(flags); }
  void on_repeat(OVDBusQueueRepeat mode) { remote_.on_repeat(mode); }
  void on_shuffle(bool enable) { remote_.on_shuffle(enable); }
  void on_request(OVDBusRequest request, uint32_t) { remote_.on_request(request); }

  const OVDBusBusType bus_type_;
  Playback playback_;
  RemoteControl remote_;
};

}  // namespace orvik::bluetooth
