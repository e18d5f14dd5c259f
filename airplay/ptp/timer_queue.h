#pragma once

#include <array>
#include <optional>

#include "airplay/ptp/timestamp.h"

namespace airplay::ptp {

enum PtpEvent {
  evNoEvent,
  evInitializing,
  evLinkIsUp,
  evLinkIsDown,
  evStateChange,
  evScheduledSyncTimeout,
  evSyncReceiptTimeout,
  evScheduledAnnounceTimeout,
  evAnnounceReceiptTimeout,
  evFailed,
};

// A port's one-shot timers, at most one for each event. It keeps no time of its own and has no thread.
class TimerQueue {
 public:
  // Replaces a pending timer of the same event.
  void AddEvent(PtpEvent event, LocalTime now, Nanoseconds delay);
  void CancelEvent(PtpEvent event);
  bool IsEventScheduled(PtpEvent event) const { return triggerTimes_[event].has_value(); }

  std::optional<LocalTime> NextTriggerTime() const;
  // Removes the earliest event if it is due within a millisecond.
  std::optional<PtpEvent> TakeDue(LocalTime now);

 private:
  std::optional<PtpEvent> Earliest() const;

  std::array<std::optional<LocalTime>, evFailed + 1> triggerTimes_;
};

}  // namespace airplay::ptp
