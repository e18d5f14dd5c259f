#pragma once

// The framework's own record, at the start of the integration's memory block. Not for the modules.

#include <array>
#include <optional>

#include "spotify/core/core.h"
#include "spotify/core/fixed_vector.h"
#include "spotify/core/posix_system.h"
#include "spotify/core/temp_ram.h"
#include "spotify/core/timer.h"

namespace orvik::spotify {

inline constexpr size_t SP_MAX_EVENTS = 48;
inline constexpr int kPumpTimeoutMs = 10;

constexpr size_t AlignUp(size_t size) {
  return (size + kCoreAlignment - 1) / kCoreAlignment * kCoreAlignment;
}

// The initialised modules and the queue of events between them.
struct CoreModuleManager {
  FixedVector<CoreModule, 16> modules;
  std::array<CoreEvent, SP_MAX_EVENTS> events;
  size_t write_counter = 0;
  size_t read_counter = 0;
  bool busy = false;

  size_t sp_core_event_count() const { return write_counter - read_counter; }
  const CoreEvent& pending(size_t index) const { return events[(read_counter + index) % SP_MAX_EVENTS]; }
};

// A timer slot; free when the id is 0.
struct CoreTimer {
  int32_t id = 0;
  std::function<void()> callback;
  uint64_t deadline_ms = 0;
};

// The timers, and the id that was handed out last.
struct CoreTimerTable {
  std::array<CoreTimer, kCoreTimerSlots> slots;
  int32_t last_id = 0;
};

// Precedes each object that core_new made; the list runs from the latest to the first.
struct alignas(kCoreAlignment) CoreObjectHeader {
  const detail::CoreObjectType* type;
  CoreObjectHeader* earlier;
};

// One life of the framework. It belongs to the client's thread.
struct CoreContext {
  CoreModuleManager module_manager;
  CoreTimerTable timers;

  std::span<uint8_t> ram;
  size_t ram_used = 0;
  CoreObjectHeader* latest_object = nullptr;

  CircularByteBuffer compressed_audio_buffer;
  CircularByteBuffer cache_buffer;

  CoreClock clock = posix_time_ms;
  uint64_t time_ms = 0;
  std::optional<uint64_t> last_reading_ms;

  alignas(kCoreAlignment) std::array<uint8_t, kCoreTempRamSize> _temp_ram{};
  size_t _temp_ram_used = 0;
  int _temp_ram_busy = 0;

  int pump_timeout_ms = kPumpTimeoutMs;
  CorePhase phase = CORE_PHASE_API;
  const CoreModule* current_module = nullptr;
  const CoreEvent* current_event = nullptr;
};

// Null outside core_init ... core_shutdown.
extern CoreContext* core_ptr;

CoreModuleManager* core_module_manager();

void FireDueTimers();
void DestroyCoreObjects();
// Reports borrowings that outlived their handler and takes them back.
void ReclaimTempRam();

}  // namespace orvik::spotify
