#include "spotify/core/events.h"

#include <cinttypes>
#include <utility>

#include "spotify/core/core_context.h"
#include "spotify/core/error_reports.h"
#include "spotify/core/log.h"

namespace orvik::spotify {
namespace {

constexpr size_t kOverflowReportThreshold = 32;
// More events than this in one run suggest that handlers keep raising events for each other.
constexpr size_t kMaxEventsPerRun = 10 * SP_MAX_EVENTS;

void Deliver(const CoreEvent& event) {
  const CorePhase outer_phase = std::exchange(core_ptr->phase, CORE_PHASE_EVENT);
  core_ptr->current_event = &event;
  SP_LOG(kLogDebug, "[%" PRId64 "]", event.value);
  for (const CoreModule& module : core_ptr->module_manager.modules) {
    if (module.on_event) module.on_event(event);
  }
  core_ptr->current_event = nullptr;
  core_ptr->phase = outer_phase;
}

}  // namespace

const char* core_event_name(CoreEventKind kind) {
  switch (kind) {
#define SP_NAME_CASE(name, number) \
  case CoreEventKind::name:        \
    return #name;
    SP_CORE_EVENT_KINDS(SP_NAME_CASE)
#undef SP_NAME_CASE
    default:
      return "UNKNOWN";
  }
}

int core_raise_event(CoreEventKind kind, CoreEventPayload payload, int64_t value) {
  if (!SP_ASSERT(core_ptr)) return kErrFailed;
  CoreModuleManager& manager = core_ptr->module_manager;
  const size_t pending = manager.sp_core_event_count();
  if (!SP_ASSERT_AS(pending < SP_MAX_EVENTS, "sp_core_event_count() < SP_MAX_EVENTS")) {
    SP_LOG(kLogError, "Event %d discarded, queue full", static_cast<int>(kind));
    return kErrNoMemory;
  }
  if (pending == kOverflowReportThreshold) SpSendEventQueue(pending, kind);
  manager.events[manager.write_counter++ % SP_MAX_EVENTS] = {kind, value, std::move(payload)};
  return 0;
}

int core_pump() {
  if (!core_ptr) return kErrFailed;
  CoreModuleManager& manager = core_ptr->module_manager;
  if (manager.busy) {
    SP_LOG(kLogTrace, "Ignoring recursive calls");
    return 0;
  }
  manager.busy = true;
  while (manager.sp_core_event_count() != 0) {
    // Moved out, because a handler that fills the queue reuses this slot.
    const CoreEvent event = std::move(manager.events[manager.read_counter++ % SP_MAX_EVENTS]);
    Deliver(event);
    SP_ASSERT_AS(manager.read_counter != kMaxEventsPerRun + 1, "event_loop_counter--");
  }
  manager.read_counter = 0;
  manager.write_counter = 0;
  manager.busy = false;
  return 0;
}

}  // namespace orvik::spotify
