#pragma once

// dsptool's commands that are more than one register.

#include "tools/dsp/command.h"

namespace orvik {

// small_commands.cpp
int cmd_uart(DspLink& dsp, Arguments arguments);
int cmd_tone(DspLink& dsp, Arguments arguments);
int cmd_reset(DspLink& dsp, Arguments arguments);
int cmd_delay(DspLink& dsp, Arguments arguments);

// speaker_records.cpp
int cmd_info(DspLink& dsp, Arguments arguments);
int cmd_mfg(DspLink& dsp, Arguments arguments);

// firmware.cpp
int cmd_firmware(DspLink& dsp, Arguments arguments);
int cmd_module_firmware(DspLink& dsp, Arguments arguments);

// flash.cpp
int cmd_read_flash(DspLink& dsp, Arguments arguments);
int cmd_write_flash(DspLink& dsp, Arguments arguments);

}  // namespace orvik
