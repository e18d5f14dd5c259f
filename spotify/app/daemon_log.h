#pragma once

// Where the daemon's and the client's log lines go: standard error, which -l can point at a file.

#include <string>

#include "spotify/app/options.h"
#include "spotify/core/sp_error.h"

namespace orvik::spotify {

// Puts the category "app" under the client's level control. The daemon does not, so that -L cannot silence
// it.
kSpError llog_init();
// Appends to the file from now on. A failure is printed and leaves standard error as it is.
void llog_open(const std::string& path);
void client_default_debug_messsage_cb(const char* line, void* context);

// Sets the level of the option's category, or of all, and logs the outcome.
void client_set_log_level(const LogLevelOption& option);
// For after the client's start, which is always logged: silences everything that the option does not name.
void KeepOnlyLogLevel(const LogLevelOption& option);

}  // namespace orvik::spotify
