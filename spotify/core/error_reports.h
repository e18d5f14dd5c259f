#pragma once

// Diagnostic reports to the service. They are lost silently when they cannot be sent.

#include <cstddef>
#include <cstdint>

#include "spotify/core/events.h"

namespace orvik::spotify {

void SpSendError(const char* text, int32_t value);
// A track-state report was lost.
void SpSendTsvError(const char* text, uint32_t id);
// Lists the `count` oldest pending events and the one being raised.
void SpSendEventQueue(size_t count, CoreEventKind kind);
// Does nothing unless logged in, or when the assertion failed inside another report.
void client_assert_report(const char* expression, const char* file, const char* function, int line);

}  // namespace orvik::spotify
