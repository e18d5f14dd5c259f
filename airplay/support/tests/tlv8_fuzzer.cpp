/*
 * Feeds arbitrary bytes to the pairing message readers and ignores their results, so only a crash
 * or a sanitizer's report counts.
 */
#include "airplay/support/pairing/pairing_message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace airplay;
  const ByteView input(data, size);
  Bytes value;
  PublicKey key{};
  Array peers;
  TLV8CopyCoalesced(input, kTLVType_Identifier, value);
  ReadExactly(input, kTLVType_PublicKey, key);
  TLV8GetSInt64(input, kTLVType_Permissions);
  ParsePeerList(input, peers);
  return 0;
}
