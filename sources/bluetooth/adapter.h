#pragma once

#include <optional>
#include <string>

namespace orvik::bluetooth {

// The name of the last adapter that is up, or else of the first. Logs when there is none.
std::optional<std::string> ChooseAdapter();

}  // namespace orvik::bluetooth
