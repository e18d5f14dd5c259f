#pragma once

#include "spotify/core/log.h"

// Logs to the category "download".
#define DOWNLOAD_LOG(message_level, ...) \
  SP_LOG_TO(::orvik::spotify::trace_obj_download, message_level, __VA_ARGS__)
