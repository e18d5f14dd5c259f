#pragma once

#include "spotify/core/log.h"

// Logs to the category "audio".
#define AUDIO_LOG(message_level, ...) SP_LOG_TO(::orvik::spotify::trace_obj_audio, message_level, __VA_ARGS__)
