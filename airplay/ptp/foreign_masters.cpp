/*
 * Selects a master from the Announces of remote ports, where a port needs two matching messages to
 * compete. AnnounceReceived files the message under its port, lets FindBest compare the records,
 * and stores the winner's identity with a copy of its dataset. The selection is an identity rather
 * than a pointer because erasing a record moves those behind it. Expired messages are removed
 * while an Announce is being handled, not by a timer.
 */
#include "airplay/ptp/foreign_masters.h"

#include "airplay/ptp/log.h"

namespace airplay::ptp {
namespace {

// An Announce counts for four of its own intervals.
LocalTime ExpiryOf(int8_t logInterval, LocalTime received) {
  // The interval comes from the message, so the lifetime is capped at what can still be added to
  // `received` without overflow. A logInterval of 1 gives 8 s, -2 gives 1 s.
  return received + std::min(ScaleByLog2(std::chrono::seconds(4), logInterval), LocalTime::max() - received);
}

ClockIdentity ClockOf(const ForeignClock* record) { return record ? record->portIdentity().clockId : 0; }

}  // namespace

bool ForeignClock::InsertAnnounce(const Grandmaster& announced, int8_t logInterval, LocalTime now) {
  PruneOldMessages(now);
  const size_t held = expiries_.size();
  const bool differs = held > 0 && announced != announced_;
  if (differs) {
    PTP_LOG(VERBOSE, "Clearing announce history for foreign master %016llx:%4x", portIdentity_.clockId,
            portIdentity_.portNumber);
    Clear();
  }
  announced_ = announced;
  expiries_.Add(ExpiryOf(logInterval, now));
  lastHeard_ = now;
  if (held > 0) {
    PTP_LOG(VERBOSE, "Adding announce message to foreign master %016llx:%4x", portIdentity_.clockId,
            portIdentity_.portNumber);
  }
  // `held` was counted after pruning and before adding: 0 means the record was empty, 1 that it
  // qualifies now. At 2, an identical message changes nothing.
  return held < kQualifyingMessages || differs;
}

// Leaves at most two messages, so the one InsertAnnounce adds fits the history of three. An expiry
// equal to `now` has passed.
void ForeignClock::PruneOldMessages(LocalTime now) {
  while (expiries_.size() > kQualifyingMessages) expiries_.DropOldest();
  while (!expiries_.empty() && expiries_.oldest() <= now) {
    PTP_LOG(VERBOSE, "Erasing expired announce message from master %016llx", portIdentity_.clockId);
    expiries_.DropOldest();
  }
}

std::optional<ClockDataset> ForeignClock::GetDataset() const {
  // announced_ outlives Clear, so it counts only while a message is held.
  if (expiries_.empty()) return std::nullopt;
  return ClockDataset{announced_, portIdentity_};
}

bool ForeignMasters::AnnounceReceived(const MsgCommon& header, const Grandmaster& announced, LocalTime now) {
  const PortIdentity& source = header.sourcePortIdentity;
  ForeignClock* record = Find(source);
  if (!record) {
    PTP_LOG(INFO, "New foreign master:%016llx gmID:%016llx:%4x", source.clockId, announced.identity,
            source.portNumber);
    if (records_.size() >= kCapacity) DropOne(now);
    record = &records_.emplace_back(source);
  }
  const bool changed = record->InsertAnnounce(announced, header.logMeanMsgInterval, now);

  // Looked up after DropOne, whose erase may have shifted the records.
  ForeignClock* selected = selectedMaster_ ? Find(*selectedMaster_) : nullptr;
  ForeignClock* best = FindBest(selected, now);
  // A selected master that announces something new is back to one message and loses its place
  // here. Its next matching Announce can win it back, with the new dataset.
  if (best == selected) return changed;
  PTP_LOG(WARNING, "Best foreign master changed from %016llx to %016llx", ClockOf(selected), ClockOf(best));
  selectedMaster_ = best ? std::optional(best->portIdentity()) : std::nullopt;
  selectedMasterDataset_ = best ? best->GetDataset() : std::nullopt;
  return true;
}

ForeignClock* ForeignMasters::Find(const PortIdentity& port) {
  const auto record = std::ranges::find(records_, port, &ForeignClock::portIdentity);
  return record == records_.end() ? nullptr : &*record;
}

// The selected master starts as the best if it holds enough messages, and others must beat it. A
// qualified record that loses its comparison is emptied and needs two new Announces to compete
// again.
ForeignClock* ForeignMasters::FindBest(ForeignClock* selected, LocalTime now) {
  ForeignClock* best = selected && selected->HasEnoughMessages() ? selected : nullptr;
  for (ForeignClock& record : records_) {
    record.PruneOldMessages(now);
    if (!record.HasEnoughMessages() || &record == best) continue;
    if (!best || record.GetDataset()->IsBetterThan(best->GetDataset())) {
      best = &record;
    } else {
      record.Clear();
    }
  }
  return best;
}

// Needs at least one record that is not selected, or there would be nothing to erase; the call at
// full capacity ensures that.
void ForeignMasters::DropOne(LocalTime now) {
  auto dropped = records_.end();
  for (auto record = records_.begin(); record != records_.end(); ++record) {
    if (record->portIdentity() == selectedMaster_) continue;
    record->PruneOldMessages(now);
    if (record->empty()) {
      dropped = record;
      break;
    }
    if (dropped == records_.end() || record->lastHeard() < dropped->lastHeard()) dropped = record;
  }
  PTP_LOG(VERBOSE, "Forgetting foreign master %016llx:%4x", dropped->portIdentity().clockId,
          dropped->portIdentity().portNumber);
  records_.erase(dropped);
}

// The records stay, so a port that still qualifies can be selected again at the next Announce,
// which then returns true.
void ForeignMasters::ForgetSelection() {
  selectedMaster_.reset();
  selectedMasterDataset_.reset();
}

// One held Announce is enough here, qualified or not, and nothing is pruned first.
bool ForeignMasters::Relays(const PortIdentity& port, ClockIdentity grandmaster) const {
  const auto record = std::ranges::find(records_, port, &ForeignClock::portIdentity);
  const auto dataset = record == records_.end() ? std::nullopt : record->GetDataset();
  return dataset && dataset->grandmaster.identity == grandmaster;
}

}  // namespace airplay::ptp
