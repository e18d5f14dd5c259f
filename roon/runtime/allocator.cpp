#include "roon/runtime/allocator.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>

#include "roon/runtime/growable_string.h"

namespace orvik::roon {
namespace {

RC__Block starting_with(RC__Block block, ByteView bytes) {
  std::copy_n(bytes.begin(), std::min(bytes.size(), block.bytes().size()), block.bytes().begin());
  return block;
}

}  // namespace

RC__Block RC__allocator_alloc(const RC__Allocator& allocator, size_t size) { return {allocator, size}; }

RC__Block RC__allocator_alloc0(const RC__Allocator& allocator, size_t size) {
  RC__Block block(allocator, size);
  std::ranges::fill(block.bytes(), uint8_t{0});
  return block;
}

RC__Block RC__allocator_resize(const RC__Allocator& allocator, RC__Block old, size_t size) {
  return starting_with(RC__allocator_alloc(allocator, size), old.bytes());
}

RC__Block RC__allocator_resize0(const RC__Allocator& allocator, RC__Block old, size_t size) {
  return starting_with(RC__allocator_alloc0(allocator, size), old.bytes());
}

RC__Block RC__allocator_memdup(const RC__Allocator& allocator, ByteView bytes) {
  return starting_with(RC__allocator_alloc(allocator, bytes.size()), bytes);
}

RC__Block RC__allocator_strdup(const RC__Allocator& allocator, const char* text) {
  if (!text) return {};
  return RC__allocator_memdup(allocator, AsBytes({text, std::strlen(text) + 1}));
}

RC__Block RC__allocator_sprintf(const RC__Allocator& allocator, const char* format, ...) {
  RC__String text;
  va_list arguments;
  va_start(arguments, format);
  RC__string_append_vprintf(text, format, arguments);
  va_end(arguments);
  return RC__allocator_strdup(allocator, text.c_str());
}

}  // namespace orvik::roon
