#include "roon/raat/script/script_memory.h"

#include <cstdlib>

namespace orvik::roon {

void* ScriptMemory::allocate(void* self, void* block, size_t old_size, size_t new_size) {
  return static_cast<ScriptMemory*>(self)->resize(block, old_size, new_size);
}

void* ScriptMemory::resize(void* block, size_t old_size, size_t new_size) {
  // For a new block Lua passes the kind of object in place of the old size.
  if (block == nullptr) old_size = 0;
  if (new_size == 0) {
    std::free(block);
    in_use_ -= old_size;
    return nullptr;
  }
  // Lua counts on a block never failing to shrink.
  const bool grows = new_size > old_size;
  if (limited_ && grows && (in_use_ >= limit_bytes_ || new_size - old_size > limit_bytes_ - in_use_))
    return nullptr;
  void* resized = std::realloc(block, new_size);
  if (resized != nullptr) in_use_ = in_use_ - old_size + new_size;
  return resized;
}

}  // namespace orvik::roon
