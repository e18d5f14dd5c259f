#include "spotify/core/timer.h"

#include <cinttypes>
#include <limits>

#include "spotify/core/core_context.h"
#include "spotify/core/log.h"

namespace orvik::spotify {
namespace {

constexpr int32_t kFreeSlot = 0;

CoreTimer* FindSlot(int32_t id) {
  if (!core_ptr) return nullptr;
  for (CoreTimer& timer : core_ptr->timers.slots) {
    if (timer.id == id) return &timer;
  }
  return nullptr;
}

}  // namespace

int32_t core_timer_start(std::function<void()> callback, uint32_t delay_ms) {
  if (!core_ptr || !callback) return kErrFailed;
  CoreTimer* timer = FindSlot(kFreeSlot);
  if (!timer) {
    SP_ASSERT_FAILED("No free timer slots");
    SP_LOG(kLogError, "No free timer slots");
    return kErrFailed;
  }
  int32_t& id = core_ptr->timers.last_id;
  id = id == std::numeric_limits<int32_t>::max() ? 1 : id + 1;
  *timer = {id, std::move(callback), core_now_ms() + delay_ms};
  SP_LOG(kLogDebug, "Timer scheduled for now+%" PRIu32 "ms. #timers=%" PRId32, delay_ms, id);
  return id;
}

int core_timer_stop(int32_t id) {
  if (id < 1) return kErrFailed;
  CoreTimer* timer = FindSlot(id);
  if (!timer) {
    SP_LOG(kLogError, "Stopping unavailable timer. id=%d", id);
    return kErrFailed;
  }
  *timer = {};
  return 0;
}

int64_t core_timer_remaining_ms(int32_t id) {
  if (id < 1) return kErrFailed;
  const CoreTimer* timer = FindSlot(id);
  if (!timer) {
    SP_ASSERT_FAILED("Attempting to access unavailable timer.");
    SP_LOG(kLogError, "Attempting to access unavailable timer. id=%d", id);
    return kErrFailed;
  }
  return static_cast<int64_t>(timer->deadline_ms - core_now_ms());
}

bool core_timer_is_armed(int32_t id) { return id >= 1 && FindSlot(id); }

void FireDueTimers() {
  const uint64_t now_ms = core_now_ms();
  for (CoreTimer& timer : core_ptr->timers.slots) {
    // The slot is free before the callback runs, so that the callback can arm it again.
    if (timer.id != kFreeSlot && timer.deadline_ms <= now_ms) std::exchange(timer, {}).callback();
  }
}

bool ScopedTimer::Start(uint32_t delay_ms, std::function<void()> callback) {
  Stop();
  id_ = core_timer_start(std::move(callback), delay_ms);
  return id_ > 0;
}

void ScopedTimer::Stop() {
  if (armed()) core_timer_stop(id_);
  id_ = 0;
}

}  // namespace orvik::spotify
