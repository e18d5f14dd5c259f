/*
 * Holds one optional trigger time for each event, in an array indexed by the event's value, and
 * scans it for the earliest. The caller passes in the current time, can wait until NextTriggerTime
 * and then collects events with TakeDue. That yields one event a call, so several due at once take
 * several calls.
 */
#include "airplay/ptp/timer_queue.h"

#include "airplay/ptp/log.h"

namespace airplay::ptp {

using namespace std::chrono_literals;

void TimerQueue::AddEvent(PtpEvent event, LocalTime now, Nanoseconds delay) {
  PTP_LOG(VERBOSE, "scheduling event: %d in %d.%d s", event, delay / 1s, delay % 1s / 1ms);
  triggerTimes_[event] = now + delay;
}

void TimerQueue::CancelEvent(PtpEvent event) {
  if (IsEventScheduled(event)) PTP_LOG(VERBOSE, "canceling event: %d", event);
  triggerTimes_[event].reset();
}

std::optional<PtpEvent> TimerQueue::Earliest() const {
  std::optional<PtpEvent> earliest;
  for (size_t event = 0; event < triggerTimes_.size(); ++event) {
    const auto& time = triggerTimes_[event];
    // On equal times `<=` lets the higher enumerator win: evLinkIsDown goes before evLinkIsUp.
    if (time && (!earliest || *time <= *triggerTimes_[*earliest])) earliest = PtpEvent(event);
  }
  return earliest;
}

std::optional<LocalTime> TimerQueue::NextTriggerTime() const {
  const auto event = Earliest();
  return event ? triggerTimes_[*event] : std::nullopt;
}

std::optional<PtpEvent> TimerQueue::TakeDue(LocalTime now) {
  const auto event = Earliest();
  if (!event) return std::nullopt;
  // An overdue event has a negative `ahead` and is taken too. At 0.9 ms ahead it is taken, at 1 ms
  // not yet.
  if (const Nanoseconds ahead = *triggerTimes_[*event] - now; ahead >= 1ms) {
    PTP_LOG(VERBOSE, "nearest event %d in %d.%03d s", *event, ahead / 1s, ahead % 1s / 1ms);
    return std::nullopt;
  }
  PTP_LOG(VERBOSE, "executing event: %d", *event);
  // Timers fire once; whoever handles the event may schedule it again.
  triggerTimes_[*event].reset();
  return event;
}

}  // namespace airplay::ptp
