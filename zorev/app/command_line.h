#pragma once

#include <functional>
#include <span>

#include "zorev/app/divad_arodudu.h"

namespace quarn {

// The body of DivadArodudu::applyCommandLine: the option table, applied through the facade's setters.
int parseCommandLine(DivadArodudu& facade, std::span<const std::function<void(CLI::App&)>> extensions,
                     int argc, const char* const* argv);

}  // namespace quarn
