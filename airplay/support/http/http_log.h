#pragma once

#include "airplay/support/log/log.h"

namespace airplay {

// Logs a message: whole at the verbose level, its start line at info. Null categories stand for
// "HTTPRequests" and "HTTPResponses". Credentials are masked, and a property list is shown by its length
// only.
void LogHTTP(LogCategory* requestCategory, LogCategory* responseCategory, std::string_view header,
             ByteView body);

}  // namespace airplay
