#include "spotify/core/temp_ram.h"

#include <algorithm>

#include "spotify/core/core_context.h"
#include "spotify/core/log.h"

namespace orvik::spotify {
namespace {

void AssertAllReturned() {
  SP_ASSERT_AS(core_ptr->_temp_ram_used == 0, "core_ptr->_temp_ram_free == (char *)core_ptr->_temp_ram");
}

}  // namespace

uint8_t* core_temp_ram_take(size_t size) {
  if (!core_ptr) return nullptr;
  const size_t free_bytes = kCoreTempRamSize - core_ptr->_temp_ram_used;
  if (size > free_bytes) {
    SP_LOG(kLogError, "%zu is more than free space %zu", AlignUp(size), free_bytes);
    SP_ASSERT_AS(false, "aligned_size <= ram_size");
    return nullptr;
  }
  if (core_ptr->_temp_ram_busy == MAX_CORE_TEMP_RAM_ALLOCS) {
    SP_LOG(kLogError, "!!! Too many requests for temp ram!");
    return nullptr;
  }
  uint8_t* memory = core_ptr->_temp_ram.data() + core_ptr->_temp_ram_used;
  core_ptr->_temp_ram_used += AlignUp(size);
  ++core_ptr->_temp_ram_busy;
  return memory;
}

void core_temp_ram_return(uint8_t* memory, size_t size) {
  if (!core_ptr) return;
  if (core_ptr->_temp_ram_busy == 0) {
    SP_LOG(kLogError, "!!! Too many returns of temp ram!");
    SP_ASSERT_AS(false,
                 "core_ptr->_temp_ram_busy && core_ptr->_temp_ram_busy - 1 < MAX_CORE_TEMP_RAM_ALLOCS");
    return;
  }
  core_ptr->_temp_ram_used -= std::min(AlignUp(size), core_ptr->_temp_ram_used);
  if (--core_ptr->_temp_ram_busy == 0) {
    SP_ASSERT_AS(memory == core_ptr->_temp_ram.data(), "ptr == core_ptr->_temp_ram");
    AssertAllReturned();
  }
}

void ReclaimTempRam() {
  if (core_ptr->_temp_ram_busy == 0 && core_ptr->_temp_ram_used == 0) return;
  SP_LOG(kLogError, "Temp RAM not freed at end of pump!");
  SP_ASSERT(core_ptr->_temp_ram_busy == 0);
  AssertAllReturned();
  core_ptr->_temp_ram_busy = 0;
  core_ptr->_temp_ram_used = 0;
}

}  // namespace orvik::spotify
