#pragma once

// The platform service's input switch. The calls block, and print their failures on standard error.

#include <optional>

#include "sources/mcuinput/input.h"

namespace orvik::mcuinput {

std::optional<Input> GetPlatformInput();

// Switches the hardware to the player's output.
void SelectMediaInput();

}  // namespace orvik::mcuinput
