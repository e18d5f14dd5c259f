#pragma once

#include <optional>

#include "airplay/ptp/messages.h"

namespace airplay::ptp {

// The four times of one Sync and Delay_Req round, in ns, corrections applied.
struct DelayExchange {
  double t1;  // the Sync left the master
  double t2;  // it arrived here
  double t3;  // the Delay_Req left here
  double t4;  // it arrived at the master
  FollowUpTlv followUpTlv;
};

// The recent messages from which exchanges are put together, whatever order they came in.
class ExchangeMatcher {
 public:
  bool HasSync(const MsgCommon& like) const { return syncs_.Find(Same(like)) != nullptr; }
  bool HasFollowUp(const MsgCommon& like) const { return followUps_.Find(Same(like)) != nullptr; }

  void AddSync(const MsgCommon& header, LocalTime arrival) { syncs_.Add({header, arrival}); }
  void AddFollowUp(const MsgCommon& header, const MsgFollowUp& body) { followUps_.Add({header, body}); }
  void AddDelayReq(uint16_t sequenceId, uint16_t followUpSeqId, LocalTime sent) {
    delayRequests_.Add({sequenceId, followUpSeqId, sent});
  }

  // The exchange that a Delay_Resp ends. Nothing, and a log line, when a message is missing or times run
  // backwards.
  std::optional<DelayExchange> Complete(const MsgCommon& header, const MsgDelayResp& response) const;

 private:
  static constexpr size_t kDepth = 16;

  struct Sync {
    MsgCommon header;
    LocalTime arrival;
  };
  struct FollowUp {
    MsgCommon header;
    MsgFollowUp body;
  };
  struct DelayRequest {
    uint16_t sequenceId;
    uint16_t followUpSeqId;
    LocalTime sent;
  };

  // Accepts the messages with this header's source and sequence id.
  struct Same {
    explicit Same(const MsgCommon& header)
        : source(header.sourcePortIdentity), sequenceId(header.sequenceId) {}
    bool operator()(const auto& held) const {
      return held.header.sourcePortIdentity == source && held.header.sequenceId == sequenceId;
    }
    PortIdentity source;
    uint16_t sequenceId;
  };

  History<Sync, kDepth> syncs_;
  History<FollowUp, kDepth> followUps_;
  History<DelayRequest, kDepth> delayRequests_;
};

}  // namespace airplay::ptp
