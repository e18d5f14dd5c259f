// A payload from the wire: whatever decodes must encode to the same fields, and a servable request must fit.

#include "utility/expect.h"
#include "utility/sample.h"
#include "utility/socket_source_server.h"

using namespace orvik;

namespace {

// Decodes and encodes once, keeps that result, then does both again and compares the two encodings
// from kKindOffset on. The payload comes by value, so each message type starts from the same
// input.
template <typename Message>
void CheckRoundTrip(DataMessagePayload payload) {
  Message message(payload);
  if (!message.FromPayload()) return;
  message.ToPayload();
  DataMessagePayload first = payload;
  // A failure here is a finding, since the message wrote this payload itself; above, it only means
  // that the input does not decode.
  OVK_ASSERT(message.FromPayload());
  message.ToPayload();
  constexpr size_t kFields = DataMessagePayload::kKindOffset;
  OVK_ASSERT(
      std::ranges::equal(ByteView(first.bytes).subspan(kFields), ByteView(payload.bytes).subspan(kFields)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DataMessagePayload payload;
  // Short input leaves the rest of the payload as constructed, and excess input is ignored.
  std::copy_n(data, std::min(size, payload.bytes.size()), payload.bytes.begin());
  payload.transit_time();
  CheckRoundTrip<DataMessagePCMRequest>(payload);
  CheckRoundTrip<DataMessageClockValue>(payload);
  CheckRoundTrip<DataMessageTrigger>(payload);

  if (DataMessagePCMRequest request(payload);
      request.FromPayload() && SocketSourceServer::IsServable(request.message)) {
    const PCMRequest& wanted = request.message;
    // IsServable has capped the size at 4 MiB. The buffer is exactly as long as the answer, so a
    // memory checker can notice a write past it.
    Bytes answer(wanted.answer_size());
    Sample::WriteSilence(wanted.signed_sample, wanted.little_endian_sample, wanted.bits_per_sample,
                         wanted.num_samples, answer);
  }
  return 0;
}
