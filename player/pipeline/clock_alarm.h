#pragma once

#include <gst/gst.h>

#include <functional>
#include <memory>
#include <mutex>

#include "utility/c_ptr.h"

namespace orvik {

// One callback at a time on a GStreamer clock's thread. Arm and Cancel may come from any thread but that one.
class ClockAlarm {
 public:
  ~ClockAlarm() { Cancel(); }

  // Replaces an alarm that has not rung yet.
  void Arm(GstClock* clock, GstClockTime delay, std::function<void()> callback);
  // When this returns the callback neither runs nor will.
  void Cancel();

 private:
  // The clock shares it, since a wait may fire even as it is being unscheduled.
  struct Wait {
    std::mutex mutex;  // held while the callback runs
    CPtr<void, gst_clock_id_unref> pending_id;
    std::function<void()> callback;

    void Unschedule();
  };

  static gboolean OnTime(GstClock*, GstClockTime, GstClockID id, gpointer shared_wait);

  const std::shared_ptr<Wait> wait_ = std::make_shared<Wait>();
};

}  // namespace orvik
