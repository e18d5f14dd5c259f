#pragma once

#include "airplay/support/log/log.h"

namespace airplay {

inline constinit LogCategory gLogCategory_SharedKeyStore{"SharedKeyStore", "SharedKeyStore"};

}  // namespace airplay
