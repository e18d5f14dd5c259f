// A sender's answers to remote-control requests, on a connection that then closes.

#include <sys/socket.h>

#include "airplay/receiver/server/dacp_client.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace airplay;
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, ends) != 0) __builtin_trap();
  send(orvik::UniqueFd(ends[1]).get(), data, size, 0);
  NetSocketRef socket;
  NetSocket_CreateWithNative(socket, orvik::UniqueFd(ends[0]));
  while (ReadDACPResponse(*socket) == kNoErr) continue;
  return 0;
}
