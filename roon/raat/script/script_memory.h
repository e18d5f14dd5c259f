#pragma once

#include <cstddef>

namespace orvik::roon {

// The allocator of one interpreter state. It counts what the state holds and, while script code runs, refuses
// to go beyond a ceiling, so that a script which allocates without end gets Lua's memory error instead of the
// board's memory. It belongs to the state's thread, and must outlive the state.
//
// Between two calls into scripts, the bindings push what they hand to the next one from inside libuv's
// callbacks, where a Lua error would jump out of the loop and leave it broken. Those few values are never
// refused; the script that gets them finds the state full.
class ScriptMemory {
 public:
  // Room for the longest frame that a controller may send, held as a string and copied once, besides the
  // scripts themselves, which need well under a megabyte.
  static constexpr size_t kLimitBytes = 16 * 1024 * 1024;

  // Holds the state to the ceiling for as long as it lives, unless made with false.
  class Limit {
   public:
    Limit(ScriptMemory& memory, bool limited) : memory_(memory), was_limited_(memory.limited_) {
      memory.limited_ = limited;
    }
    Limit(const Limit&) = delete;
    Limit& operator=(const Limit&) = delete;
    ~Limit() { memory_.limited_ = was_limited_; }

   private:
    ScriptMemory& memory_;
    const bool was_limited_;
  };

  explicit ScriptMemory(size_t limit_bytes = kLimitBytes) : limit_bytes_(limit_bytes) {}
  ScriptMemory(const ScriptMemory&) = delete;
  ScriptMemory& operator=(const ScriptMemory&) = delete;

  // A lua_Alloc, with this object as its user data.
  static void* allocate(void* self, void* block, size_t old_size, size_t new_size);

  size_t in_use() const { return in_use_; }

 private:
  void* resize(void* block, size_t old_size, size_t new_size);

  const size_t limit_bytes_;
  size_t in_use_ = 0;
  bool limited_ = false;
};

}  // namespace orvik::roon
