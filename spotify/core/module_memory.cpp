#include "spotify/core/module_memory.h"

#include "spotify/core/core_context.h"
#include "spotify/core/log.h"

namespace orvik::spotify {

size_t core_free_ram() {
  return core_ptr ? (core_ptr->ram.size() - core_ptr->ram_used) / kCoreAlignment * kCoreAlignment : 0;
}

size_t core_used_ram() { return core_ptr ? core_ptr->ram_used : 0; }

int core_alloc(size_t size, std::span<uint8_t>* out) {
  if (!core_ptr || size == 0 || !out) return kErrFailed;
  if (size > core_free_ram()) return kErrNoMemory;
  SP_LOG(kLogTrace, "Module requested %zu bytes", AlignUp(size));
  *out = core_ptr->ram.subspan(core_ptr->ram_used, size);
  core_ptr->ram_used += AlignUp(size);
  return 0;
}

void* detail::AllocateCoreObject(const CoreObjectType& type, size_t size) {
  std::span<uint8_t> memory;
  if (core_alloc(sizeof(CoreObjectHeader) + size, &memory) != 0) return nullptr;
  core_ptr->latest_object = new (memory.data()) CoreObjectHeader{&type, core_ptr->latest_object};
  return core_ptr->latest_object + 1;
}

void* detail::FindCoreObject(const CoreObjectType& type) {
  for (auto* header = core_ptr ? core_ptr->latest_object : nullptr; header; header = header->earlier) {
    if (header->type == &type) return header + 1;
  }
  return nullptr;
}

void DestroyCoreObjects() {
  while (CoreObjectHeader* header = core_ptr->latest_object) {
    core_ptr->latest_object = header->earlier;
    header->type->destroy(header + 1);
  }
}

}  // namespace orvik::spotify
