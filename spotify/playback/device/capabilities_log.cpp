#include "spotify/playback/device/capabilities_log.h"

#include <string>

#include "spotify/core/events.h"
#include "spotify/core/log.h"
#include "spotify/core/print.h"

namespace orvik::spotify {

void caps_append(ClientCapabilities& capabilities, std::string_view word) {
  const char* separator = capabilities.words.empty() ? "" : ",";
  char words[sizeof capabilities.words];
  if (util_snprintf(words, "%s%s%s", capabilities.words, separator, word)) {
    capabilities.words = words;
  } else {
    SP_LOG(kLogError,
           "Buffer too small for ClientCapabilities message. Buffer size: (%d), Message: (%s%s%.*s)",
           static_cast<int>(sizeof words), capabilities.words.c_str(), separator, SP_TEXT_ARGS(word));
  }
}

void caps_report(std::string_view device_id, const ClientCapabilities& capabilities) {
  constexpr int kMessageId = 1014;
  constexpr int kVersion = 1;
  char message[128];
  if (util_snprintf(message, "%d\t%d\t%s\t%s", kMessageId, kVersion, device_id, capabilities.words)) {
    core_raise_event(CoreEventKind::CAPABILITIES_LOG, std::string(message), 0);
  } else {
    SP_LOG(kLogError, "Buffer too small for ClientCapabilities message. Id: (%d), Version: (%d)", kMessageId,
           kVersion);
  }
}

}  // namespace orvik::spotify
