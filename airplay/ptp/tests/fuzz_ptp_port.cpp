// A peer's datagrams into a port. Each record is a pause in units of 10 ms, a length, and that many bytes.

#include "airplay/ptp/log.h"
#include "airplay/ptp/tests/fake_network.h"
#include "utility/expect.h"

using namespace airplay::ptp;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ptpLogConfigure(PTP_LOG_LVL_CRITICAL);
  FakeHost host(2, 250, std::chrono::seconds(10));
  host.port.link().AddUnicastSendNode("10.0.0.1");
  const LinkLayerAddress peer = *LinkLayerAddress::Parse("10.0.0.1");

  for (orvik::ByteReader records({data, size}); !records.empty();) {
    host.Advance(records.U8() * std::chrono::milliseconds(10));
    host.port.ProcessMessage(peer, records.Take(records.U8()), host.now);
    for (const auto& sent : host.TakeSent()) OVK_ASSERT(ParseMessage(sent.bytes).has_value());
  }
  return 0;
}
