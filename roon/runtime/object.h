#pragma once

// RAAT objects are opaque: a "_new" function fills an RC__Owner, which calls the matching "_delete".

#include <memory>
#include <new>
#include <utility>

#include "roon/runtime/status.h"
#include "utility/c_ptr.h"

namespace orvik::roon {

template <typename T, void (*Delete)(T*)>
using RC__Owner = CPtr<T, Delete>;

// The body of a "_new" function.
template <typename T, typename Base, typename Deleter, typename... Arguments>
RC__Status RC__object_new(std::unique_ptr<Base, Deleter>& out, Arguments&&... arguments) {
  try {
    out.reset(std::make_unique<T>(std::forward<Arguments>(arguments)...).release());
    return RC__STATUS_SUCCESS;
  } catch (const std::bad_alloc&) {
    return RC__STATUS_OUT_OF_MEMORY;
  }
}

// The body of a "_delete" function.
template <typename T>
void RC__object_delete(T* object) {
  std::default_delete<T>()(object);
}

}  // namespace orvik::roon
