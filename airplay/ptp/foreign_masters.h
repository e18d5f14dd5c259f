#pragma once

#include <vector>

#include "airplay/ptp/messages.h"

namespace airplay::ptp {

// The latest Announce messages of one remote port.
class ForeignClock {
 public:
  explicit ForeignClock(const PortIdentity& portIdentity) : portIdentity_(portIdentity) {}

  // True when that changes the picture: the record was empty, has just qualified, or says something new.
  bool InsertAnnounce(const Grandmaster& announced, int8_t logInterval, LocalTime now);
  void PruneOldMessages(LocalTime now);
  void Clear() { expiries_.Clear(); }

  const PortIdentity& portIdentity() const { return portIdentity_; }
  LocalTime lastHeard() const { return lastHeard_; }
  bool empty() const { return expiries_.empty(); }
  bool HasEnoughMessages() const { return expiries_.size() >= kQualifyingMessages; }
  // Of the newest Announce, if any.
  std::optional<ClockDataset> GetDataset() const;

 private:
  static constexpr size_t kQualifyingMessages = 2;

  PortIdentity portIdentity_;
  // The messages held always agree, so all that differs between them is when they expire.
  Grandmaster announced_;
  History<LocalTime, kQualifyingMessages + 1> expiries_;
  LocalTime lastHeard_{};
};

// The remote ports that have announced themselves, and the best qualified one among them. A peer may
// announce any number of identities, so only the latest few are kept.
class ForeignMasters {
 public:
  static constexpr size_t kCapacity = 16;

  ForeignMasters() { records_.reserve(kCapacity); }

  // True when the port's role should be decided anew.
  bool AnnounceReceived(const MsgCommon& header, const Grandmaster& announced, LocalTime now);
  void ForgetSelection();

  // As it was when the master was selected.
  const std::optional<ClockDataset>& selectedDataset() const { return selectedMasterDataset_; }

  // Whether that port's newest Announce names this grandmaster.
  bool Relays(const PortIdentity& port, ClockIdentity grandmaster) const;

  size_t size() const { return records_.size(); }

 private:
  ForeignClock* Find(const PortIdentity& port);
  ForeignClock* FindBest(ForeignClock* selected, LocalTime now);
  // Makes room for one more: drops a record that holds nothing, or else the one heard least recently,
  // but never the selected master.
  void DropOne(LocalTime now);

  std::vector<ForeignClock> records_;  // in the order first heard
  std::optional<PortIdentity> selectedMaster_;
  std::optional<ClockDataset> selectedMasterDataset_;
};

}  // namespace airplay::ptp
