#pragma once

// Every command of dsptool, in the order of its usage.

#include "tools/dsp/special_commands.h"

namespace orvik {

enum class Access { kReadWrite, kReadOnly, kWriteOnly };

struct RegisterCommand {
  const char* name;
  uint32_t code;
  Access access;
  const char* help;
};

struct SpecialCommand {
  const char* name;
  int (*handler)(DspLink& dsp, Arguments arguments);
  const char* help;
};

inline constexpr RegisterCommand master_commands[] = {
    {"disable-keys", 0x90, Access::kReadWrite, "Disable the touch keys for Kesta or Vilo"},
    {"mute", 0x0E, Access::kReadWrite, "The global mute setting, 1 for mute, 0 for unmute"},
    {"vol", 0x01, Access::kReadWrite, "The global volume, range [ 0, 100 ]"},
    {"boost", 0x05, Access::kReadWrite, "The global boost, range [ 0, 100 ]. Default 50."},
    {"bright", 0x06, Access::kReadWrite, "The global brightness, range [ -25, 25 ]. Default 0."},
    {"rate", 0x0A, Access::kReadWrite, "The wireless speaker network rate. 0 for 48kHz, 1 for 96kHz."},
    {"spdif-rate", 0x0D, Access::kReadWrite,
     "Sampling rate of the digital output. 0 for 48kHz, 1 for 96kHz."},
    {"touch-print", 0xF4, Access::kReadWrite, "Controls debug prints for the touch board."},
    {"ping", 0xFF, Access::kReadWrite, "Execute a ping for a given speaker ID."},
    {"output", 0x60, Access::kReadWrite,
     "Controls local master outputs. Bit vector where: 0x1 = Analog, 0x2 = Spdif, 0x4 = Amplifier."},
    {"out", 0x09, Access::kReadWrite, "Set the output config. 0 for Mono, 1 for Stereo, etc., etc."},
    {"mac", 0x17, Access::kWriteOnly, "Force MAC address of speaker 0 to the given value."},
    {"run", 0xF3, Access::kWriteOnly, "1 to run the wireless speaker network, 0 to stop."},
    {"rms", 0x02, Access::kReadOnly, "Current RMS value of the local right channel."},
    {"tmp", 0x03, Access::kReadOnly, "Current measured temperature of the master"},
    {"touch", 0x04, Access::kReadOnly, "Currently registered touch buttons."},
    {"num", 0x10, Access::kReadOnly, "Current number of paired speakers."},
    {"commit", 0x1C, Access::kWriteOnly, "Commit to the newly loaded firmware."},
    {"check-commit", 0x1C, Access::kReadOnly, "Get CRC of the newly loaded firmware."},
    {"dfs", 0x24, Access::kReadOnly,
     "Get the current DFS parameter set. 0 for normal, 19/22/26 for fixed band, 0xff for unknown/invalid."},
};

inline constexpr RegisterCommand speaker_commands[] = {
    {"subsonic", 0x40, Access::kReadWrite,
     "0 to disable subsonic filter, 23 for 23Hz filter, 30 for 30Hz filter."},
    {"lowpass", 0x41, Access::kReadWrite,
     "0 to disable lowpass filter, otherwise a value in the range [ 10, 200 ]."},
    {"crossover", 0x42, Access::kReadWrite,
     "0 to disable crossover for bass-boost. Otherwise a value in the range [10, 200]."},
    {"offset", 0x43, Access::kReadWrite, "Apply an offset to the volume setting, range [ -128, 127 ]."},
    {"bass", 0x44, Access::kReadWrite, "Change local bass level of specified speaker ID."},
    {"phase", 0x45, Access::kReadWrite,
     "Change phase shift filter angle of specified speaker ID. Range [ 0, 180 >."},
    {"invert", 0x46, Access::kReadWrite, "1 to flip signal levels, inverting the signal (and phase)."},
    {"reboot", 0xF6, Access::kWriteOnly,
     "Forces a reboot of that slave speaker. Any argument is accepted as valid."},
    {"slot", 0x12, Access::kReadWrite, "Change slot of that speaker. Slot 8 is muted."},
};

inline constexpr SpecialCommand special_commands[] = {
    {"uart", cmd_uart, "Retrieves debugging prints from DSP. No arguments."},
    {"info", cmd_info, "Prints out info for the specified slave ID."},
    {"firmware", cmd_firmware,
     "Load new firmware into a slave's DSP. Takes the location of the firmware file to send, and the size "
     "(in hex)."},
    {"module-firmware", cmd_module_firmware,
     "Load new module firmware. Requires the file location, and the speaker index."},
    {"read-flash", cmd_read_flash,
     "Read out the wireless module's flash. Two arguments; the flash area (MFG or DFS), and the filename for "
     "writing."},
    {"write-flash", cmd_write_flash,
     "Writes the wireless module's flash. Two arguments; the flash area (MFG or DFS), and the file name for "
     "reading."},
    {"mfg", cmd_mfg,
     "Writes manufacturing data to slave speaker ID 0. Two arguments; the MFG command and the data."},
    {"tone", cmd_tone,
     "Plays a tone on the specified speaker ID. Must provide speaker index, tone type, and frequency."},
    {"reset", cmd_reset,
     "Reset a speaker, unpairing it. With argument, resets a single speaker. No arguments resets all "
     "speakers."},
    {"delay", cmd_delay, "Set the delay for that channel. In samples."},
};

}  // namespace orvik
