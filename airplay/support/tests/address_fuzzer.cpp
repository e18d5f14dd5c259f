#include "airplay/support/net/socket_address.h"
#include "airplay/support/text/address_text.h"
#include "airplay/support/text/uuid_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace airplay;
  const ByteView input(data, size);
  UUID uuid{};
  TextToHardwareAddress(AsText(input), uuid);
  StringToUUIDEx(AsText(input), true, &uuid, uuid);
  sockaddr_ip address, again;
  std::string printed;
  if (StringToSockAddr(AsText(input), address) != kNoErr) return 0;
  SockAddrToString(address, kSockAddrStringFlagsNoScope, printed);
  if (StringToSockAddr(printed, again) != kNoErr || SockAddrCompareAddr(address, again) != 0) std::abort();
  return 0;
}
