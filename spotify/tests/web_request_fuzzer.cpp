// A request to the ZeroConf endpoint, through the whole client.

#include <memory>

#include "spotify/tests/client_bench.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orvik;
  using namespace orvik::spotify;
  // Starting a client takes far longer than serving a request, so one serves many.
  constexpr size_t kSocketsPerClient = 500;
  static std::unique_ptr<ClientBench> bench;
  if (!bench || bench->network.sockets.size() > kSocketsPerClient) {
    bench.reset();
    bench = std::make_unique<ClientBench>();
    bench->Init();
  }

  bench->network.BoundTo(8000).backlog.push_back({std::string(AsText({data, size}))});
  bench->PumpFor(20);
  for (FakeNetwork::Socket& socket : bench->network.sockets) socket.peer_closed = socket.bound_port == 0;
  bench->PumpFor(20);
  return 0;
}
