#pragma once

// The option text of a CIFS mount. In it a comma ends an option, and a doubled comma stands for itself.

#include <optional>
#include <string>

#include "action/ovkaction_api.h"

namespace orvik {

// The caller's options pass unchanged. Nothing when the user name would add options.
std::optional<std::string> BuildMountData(const MountRequest& request);

// For the log: every password option is left without its value.
std::string HidePasswords(std::string_view mount_data);

}  // namespace orvik
