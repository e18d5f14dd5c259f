#include "player/pipeline/clock_alarm.h"

#include "utility/expect.h"

namespace orvik {

void ClockAlarm::Wait::Unschedule() {
  if (pending_id) gst_clock_id_unschedule(pending_id.get());
  pending_id.reset();
}

void ClockAlarm::Arm(GstClock* clock, GstClockTime delay, std::function<void()> callback) {
  const std::lock_guard lock(wait_->mutex);
  wait_->Unschedule();
  wait_->callback = std::move(callback);
  wait_->pending_id.reset(gst_clock_new_single_shot_id(clock, gst_clock_get_time(clock) + delay));

  const auto release = [](gpointer shared_wait) { delete static_cast<std::shared_ptr<Wait>*>(shared_wait); };
  const GstClockReturn result =
      gst_clock_id_wait_async(wait_->pending_id.get(), OnTime, new std::shared_ptr<Wait>(wait_), release);
  if (!OVK_EXPECT(result == GST_CLOCK_OK)) wait_->pending_id.reset();
}

void ClockAlarm::Cancel() {
  const std::lock_guard lock(wait_->mutex);
  wait_->Unschedule();
}

gboolean ClockAlarm::OnTime(GstClock*, GstClockTime, GstClockID id, gpointer shared_wait) {
  const auto wait = *static_cast<std::shared_ptr<Wait>*>(shared_wait);
  const std::lock_guard lock(wait->mutex);
  if (!OVK_EXPECT(wait->pending_id.get() == id)) return TRUE;
  wait->pending_id.reset();
  wait->callback();
  return TRUE;
}

}  // namespace orvik
