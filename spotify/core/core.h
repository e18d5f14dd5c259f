#pragma once

// The module framework: a table of modules that live in one block of memory, are pumped in turn and
// exchange events. Everything runs on the client's thread and works on the one current context.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "spotify/core/circular_buffer.h"
#include "spotify/core/errors.h"
#include "spotify/core/events.h"
#include "spotify/core/module_memory.h"

namespace orvik::spotify {

// A running module. Its init fills in the two functions; either may stay empty.
struct CoreModule {
  const char* name = "";
  std::function<int()> pump;  // Negative: an error, which the integration gets to hear of.
  std::function<void(const CoreEvent&)> on_event;
};

// An entry of a module table. The table's order is that of initialisation, pumping and event delivery.
struct CoreModuleDef {
  int (*init)(CoreModule& module);
  int (*shutdown)(CoreModule& module);  // May be null.
  const char* name;
};

enum CorePhase { CORE_PHASE_API, CORE_PHASE_PUMP, CORE_PHASE_EVENT };

using CoreClock = uint64_t (*)();

// Creates the context in `block` and initialises the modules. Whatever the result, core_shutdown ends it.
int core_init(std::span<std::byte> block, std::span<const CoreModuleDef> modules);
// Shuts the modules down, last first, and destroys everything in the block.
int core_shutdown(std::span<const CoreModuleDef> modules);
// The same two with the client's own module table.
int core_start(std::span<std::byte> block);
int core_stop();
// Tells every module that the shutdown is coming.
int core_dispatch_events();

// One full pump: module passes and event delivery in turn. Only the first pass may wait for the network.
int core_run();
int core_run_cycles(int max_cycles);
// One module pass: due timers, then every module's pump.
int core_pump_modules();
// Delivers every queued event. Returns at once when called from inside an event handler.
int core_pump();

// Milliseconds since the context was created. Never decreases; a jump counts as 10 s at most.
uint64_t core_now_ms();
// Replaces the platform's clock in the current context.
void core_set_clock(CoreClock clock);
// How long the socket layer may wait in this module pass.
int core_pump_timeout_ms();

// The streamer sets these up; they need a context.
CircularByteBuffer& core_compressed_audio_buffer();
CircularByteBuffer& core_cache_buffer();

// What is running, for the log's prefix. The names are empty when no module or event is.
CorePhase core_phase();
const char* core_current_module_name();
const char* core_current_event_name();

}  // namespace orvik::spotify
