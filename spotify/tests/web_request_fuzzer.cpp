// A request to the ZeroConf endpoint, through the whole client.

#include "spotify/tests/client_bench.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orvik;
  using namespace orvik::spotify;
  ClientBench bench;
  bench.Init();
  bench.network.BoundTo(8000).backlog.emplace_back(AsText({data, size}));
  bench.PumpFor(50);
  return 0;
}
