#pragma once

#include <string>

#include "bus/source/bus_session.h"
#include "bus/source/command_queue.h"
#include "sources/mcuinput/input.h"

namespace orvik::mcuinput {

// The component "mcuinput". While a physical input is selected it holds the player with a silent item of
// that name; when it loses the player it gives the hardware back. Belongs to the main loop.
class InputSource {
 public:
  bool Connect();
  std::optional<std::string> ReadModel() const { return session_.ReadText(ovdbus_get_model); }
  bool setup_component();

  void on_handle_set_input(const Input& input);

 private:
  enum CommandType { PlayerCommandStartPlayback = 1, PlayerCommandSwitchToMedia, PlayerCommandStopPlayback };
  struct Command {
    CommandType type;
    Input input;  // of a start
  };

  static const char* Name(CommandType type);
  void delayed_command(std::chrono::milliseconds delay, Command command);
  void run_command(const Command& command);
  void StartPlayback(const Input& input);
  void StopPlayback();

  void on_playerrestarted();
  void on_current_master(const char* id);
  void on_request(OVDBusRequest request, uint32_t argument);
  void on_becameactive() { active_ = true; }
  void on_becameinactive() { active_ = false; }

  BusSession session_;
  CommandQueue<Command> commands_{[this](const Command& command) { run_command(command); }};
  bool active_ = false;  // the player's current item is ours
  bool was_master_ = false;
};

}  // namespace orvik::mcuinput
