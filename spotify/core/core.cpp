#include "spotify/core/core.h"

#include <algorithm>
#include <memory>

#include "spotify/core/core_context.h"
#include "spotify/core/log.h"

namespace orvik::spotify {
namespace {

constexpr size_t kMinFreeRam = 4096;
constexpr uint64_t kMaxClockStepMs = 10000;
constexpr int kDefaultCycles = 5;

int InitModules(std::span<const CoreModuleDef> table) {
  auto& modules = core_ptr->module_manager.modules;
  if (table.size() > modules.kCapacity) return kErrNoMemory;
  for (const CoreModuleDef& entry : table) {
    SP_LOG(kLogTrace, "Initializing module %s", entry.name);
    CoreModule module{.name = entry.name};
    if (const int result = entry.init(module); result != 0) {
      SP_LOG(kLogWarning, "Module %zu (%s) failed to initialize.", modules.size(), entry.name);
      return result;
    }
    modules.push_back(module);
  }
  return 0;
}

int ShutDownModules(std::span<const CoreModuleDef> table) {
  auto& modules = core_ptr->module_manager.modules;
  for (size_t index = std::min(table.size(), modules.size()); index-- > 0;) {
    if (!table[index].shutdown) continue;
    if (const int result = table[index].shutdown(modules[index]); result != 0) {
      SP_LOG(kLogWarning, "Module %zu failed to shutdown. Possible memory leak.", index);
      return result;
    }
  }
  return 0;
}

}  // namespace

CoreContext* core_ptr = nullptr;

int core_init(std::span<std::byte> block, std::span<const CoreModuleDef> modules) {
  constexpr size_t kContextSize = AlignUp(sizeof(CoreContext));
  void* start = block.data();
  size_t size = block.size();
  if (core_ptr || !start || !std::align(alignof(CoreContext), kContextSize, start, size)) return kErrFailed;

  core_ptr = new (start) CoreContext;
  core_ptr->ram = std::span(static_cast<uint8_t*>(start), size).subspan(kContextSize);

  const int result = InitModules(modules);
  if (core_free_ram() < kMinFreeRam) return kErrNoMemory;
  if (result != 0) return result;
  core_raise_event(CoreEventKind::CORE_INITIALIZED);
  return 0;
}

int core_shutdown(std::span<const CoreModuleDef> modules) {
  if (!core_ptr) return kErrFailed;
  const int result = ShutDownModules(modules);
  DestroyCoreObjects();
  std::destroy_at(std::exchange(core_ptr, nullptr));
  return result;
}

int core_dispatch_events() {
  const int result = core_raise_event(CoreEventKind::CORE_SHUTDOWN);
  return result != 0 ? result : core_pump();
}

int core_pump_modules() {
  if (!core_ptr) return kErrFailed;
  core_ptr->phase = CORE_PHASE_PUMP;
  FireDueTimers();

  int result = 0;
  for (const CoreModule& module : core_ptr->module_manager.modules) {
    if (!module.pump) continue;
    core_ptr->current_module = &module;
    if (module.pump() < 0) {
      SP_LOG(kLogError, "module %s pump returned error", module.name);
      result = kErrFailed;
    }
  }
  core_ptr->current_module = nullptr;
  core_ptr->phase = CORE_PHASE_API;
  return result;
}

int core_run_cycles(int max_cycles) {
  if (!core_ptr) return kErrFailed;
  core_ptr->pump_timeout_ms = kPumpTimeoutMs;
  int result = core_pump_modules();
  if (result != 0) return result;

  core_ptr->pump_timeout_ms = 0;
  for (int cycle = 1; cycle <= max_cycles; ++cycle) {
    result = core_pump();
    ReclaimTempRam();
    if (result != 0 || cycle == max_cycles) break;
    result = core_pump_modules();
    if (result != 0 || core_ptr->module_manager.sp_core_event_count() == 0) break;
  }
  ReclaimTempRam();
  return result;
}

int core_run() { return core_run_cycles(kDefaultCycles); }

uint64_t core_now_ms() {
  if (!core_ptr) return 0;
  const uint64_t reading = core_ptr->clock();
  core_ptr->time_ms += std::min(reading - core_ptr->last_reading_ms.value_or(reading), kMaxClockStepMs);
  core_ptr->last_reading_ms = reading;
  return core_ptr->time_ms;
}

void core_set_clock(CoreClock clock) {
  core_ptr->clock = clock;
  core_ptr->last_reading_ms = clock();
}

int core_pump_timeout_ms() { return core_ptr ? core_ptr->pump_timeout_ms : kPumpTimeoutMs; }

CoreModuleManager* core_module_manager() { return core_ptr ? &core_ptr->module_manager : nullptr; }
CircularByteBuffer& core_compressed_audio_buffer() { return core_ptr->compressed_audio_buffer; }
CircularByteBuffer& core_cache_buffer() { return core_ptr->cache_buffer; }

CorePhase core_phase() { return core_ptr ? core_ptr->phase : CORE_PHASE_API; }

const char* core_current_module_name() {
  return core_ptr && core_ptr->current_module ? core_ptr->current_module->name : "";
}

const char* core_current_event_name() {
  return core_ptr && core_ptr->current_event ? core_event_name(core_ptr->current_event->kind) : "";
}

}  // namespace orvik::spotify
