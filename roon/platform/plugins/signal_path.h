#pragma once

#include <cstdint>

#include "roon/runtime/json.h"

namespace orvik::roon {

// {"signal_path": [...]}: what the device now does to a stream of this rate, stage by stage.
RC__Json make_signal_path(uint32_t stream_rate);

}  // namespace orvik::roon
