#include "spotify/core/error_reports.h"

#include <cinttypes>

#include "spotify/core/client_state.h"
#include "spotify/core/core_context.h"
#include "spotify/core/log.h"
#include "spotify/playback/device/device_config.h"
#include "spotify/playback/report/evs_send.h"

namespace orvik::spotify {
namespace {

void SendReport(std::string_view kind, std::string_view message, std::string_view track_id = {}) {
  GenericEvent event;
  event.kind = kind;
  event.message = message;
  event.playback_id = ToPlaybackIdBytes(track_id);
  event.device_id = devcfg_device_id();
  evs_send(event);
}

}  // namespace

void SpSendError(const char* text, int32_t value) {
  if (_session) SendReport("error", StringPrintf("%s:%" PRId32, text, value));
}

void SpSendTsvError(const char* text, uint32_t id) {
  if (_session) SendReport("tsv_lost", StringPrintf("%s:%" PRIu32, text, id), _session->current_track.id);
}

void SpSendEventQueue(size_t count, CoreEventKind kind) {
  if (!_session) return;
  std::string message = "Event overflow:";
  for (size_t index = 0; index < count; ++index) {
    message += StringPrintf("%d,", static_cast<int>(core_module_manager()->pending(index).kind));
  }
  SendReport({}, message + std::to_string(static_cast<int>(kind)));
}

void client_assert_report(const char* expression, const char* file, const char* function, int line) {
  if (!_session || !_session->logged_in || std::exchange(_session->reporting_assertion, true)) return;
  SendReport("assert", StringPrintf("%s:%s:%s:%d", expression, SourceFileName(file), function, line),
             _session->current_track.id);
  _session->reporting_assertion = false;
}

}  // namespace orvik::spotify
