/*
 * Reassembles a delay measurement backwards from its last message. The Delay_Resp leads to the
 * stored request, whose followUpSeqId leads to the Sync and Follow_Up. The histories are only read
 * here, and the four times are handed out once their order has been checked.
 */
#include "airplay/ptp/delay_exchange.h"

#include "airplay/ptp/log.h"

namespace airplay::ptp {

std::optional<DelayExchange> ExchangeMatcher::Complete(const MsgCommon& header,
                                                       const MsgDelayResp& response) const {
  const DelayRequest* request =
      delayRequests_.Find([&](const DelayRequest& sent) { return sent.sequenceId == header.sequenceId; });
  Same answered(header);
  // The source stays that of the response, while the sequence id becomes that of the Sync round.
  // If request 7 was stored with followUpSeqId 120, response 7 looks for Sync and Follow_Up 120
  // from the responding port.
  if (request) answered.sequenceId = request->followUpSeqId;
  const Sync* sync = request ? syncs_.Find(answered) : nullptr;
  const FollowUp* followUp = request ? followUps_.Find(answered) : nullptr;
  // Without a request both lookups are null, so this check also covers the use of `request` below.
  if (!sync || !followUp) {
    PTP_LOG(WARNING, kLogSeparator);
    PTP_LOG(WARNING, "sync/fu:%d delayReq(Res):%d", sync ? sync->header.sequenceId : 0,
            request ? request->sequenceId : 0);
    PTP_LOG(WARNING, kLogSeparator);
    return std::nullopt;
  }

  const auto followUpCorrection = static_cast<double>(followUp->header.correctionNanoseconds());
  const auto responseCorrection = static_cast<double>(header.correctionNanoseconds());
  PTP_LOG(DEBUG, "follow up correction\t: %f ms", followUpCorrection / 1e6);
  PTP_LOG(DEBUG, "delay resp. correction\t: %f ms", responseCorrection / 1e6);

  // IEEE 1588 subtracts the response's correction; senders fill it so that it is added.
  const DelayExchange exchange{
      .t1 = followUp->body.preciseOriginTimestamp.ToNanoseconds() + followUpCorrection,
      .t2 = static_cast<double>(sync->arrival.count()),
      .t3 = static_cast<double>(request->sent.count()),
      .t4 = response.receiveTimestamp.ToNanoseconds() + responseCorrection,
      .followUpTlv = followUp->body.tlv};
  PTP_LOG(DEBUG, "t1 (SYNC snd from master)\t: %lf ms", exchange.t1 / 1e6);
  PTP_LOG(DEBUG, "t2 (SYNC rcvd on slave)  \t: %lf ms", exchange.t2 / 1e6);
  PTP_LOG(DEBUG, "t3 (DREQ snd from slave) \t: %lf ms", exchange.t3 / 1e6);
  PTP_LOG(DEBUG, "t4 (DREQ rcvd on master) \t: %lf ms", exchange.t4 / 1e6);

  // Each comparison stays within one clock: t1 and t4 are master time, t2 and t3 local time. An
  // offset between the clocks therefore cannot fail it, and equal times pass.
  if (exchange.t1 > exchange.t4) PTP_LOG(WARNING, "condition (t4 > t1) IS FALSE!");
  if (exchange.t2 > exchange.t3) PTP_LOG(WARNING, "condition (t3 > t2) IS FALSE!");
  if (exchange.t1 > exchange.t4 || exchange.t2 > exchange.t3) return std::nullopt;
  return exchange;
}

}  // namespace airplay::ptp
