#include "airplay/support/pairing/fragmenter.h"

#include <utility>

namespace airplay {

OSStatus PairingFragmenter::SetMTU(size_t mtu) {
  const size_t payload = TLV8MaxPayloadBytesForTotalBytes(mtu);
  if (payload == 0) return kSizeErr;
  mtuTotal_ = mtu;
  mtuPayload_ = payload;
  return kNoErr;
}

OSStatus PairingFragmenter::Receive(ByteView input, std::optional<Bytes>& message, Bytes& reply, bool& done) {
  Bytes piece;
  const bool more = TLV8CopyCoalesced(input, kTLVType_FragmentData, piece) == kNoErr;
  if (!more && TLV8CopyCoalesced(input, kTLVType_FragmentLast, piece) != kNoErr) {
    if (input.size() > kMaxPairingMessage) return kSizeErr;
    message = ToBytes(input);
    return kNoErr;
  }
  if (piece.empty()) return NextPiece(reply, done);

  if (piece.size() > kMaxPairingMessage - incoming_.size()) return kSizeErr;
  incoming_.insert(incoming_.end(), piece.begin(), piece.end());
  if (more) return AppendItems(reply, {{kTLVType_FragmentData, ByteView()}});
  message = std::exchange(incoming_, {});
  return kNoErr;
}

OSStatus PairingFragmenter::Send(Bytes& reply, bool& done) {
  if (reply.size() <= mtuTotal_) return kNoErr;
  if (!outgoing_.empty()) return kExecutionStateErr;
  outgoing_ = std::exchange(reply, {});
  outgoingDone_ = done;
  return NextPiece(reply, done);
}

OSStatus PairingFragmenter::NextPiece(Bytes& reply, bool& done) {
  if (outgoing_.empty()) return kInternalErr;
  const bool last = outgoing_.size() <= mtuPayload_;
  const size_t count = last ? outgoing_.size() : mtuPayload_;
  AP_RETURN_IF_ERROR(AppendItems(
      reply, {{last ? kTLVType_FragmentLast : kTLVType_FragmentData, ByteView(outgoing_).first(count)}}));
  outgoing_.erase(outgoing_.begin(), outgoing_.begin() + count);
  done = last && outgoingDone_;
  return kNoErr;
}

void PairingFragmenter::Reset() {
  incoming_.clear();
  outgoing_.clear();
  outgoingDone_ = false;
}

}  // namespace airplay
