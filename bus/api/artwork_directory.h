#pragma once

#include <optional>
#include <string>

namespace orvik {

// Makes sure that the sources' shared artwork directory exists and belongs to the service account.
std::optional<std::string> PrepareArtworkDirectory();

}  // namespace orvik
