// Any datagram is refused, or survives being written and read again.

#include "roon/raat/discovery/message.h"
#include "utility/expect.h"

using namespace orvik::roon;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const RC__SocketAddress sender(in_addr{}, 1);
  const auto message = parse_packet({data, size}, sender, nullptr);
  orvik::Bytes packet;
  // What serialising refuses is not held against the parser.
  if (!message || serialize_packet(*message, packet) != RC__STATUS_SUCCESS) return 0;
  const auto again = parse_packet(packet, sender, nullptr);
  // Equal counts, together with the lookup of every key below, show that nothing was lost or
  // added.
  OVK_ASSERT(again && RC__dict_count(again->values) == RC__dict_count(message->values));
  RC__dict_foreach(message->values, [&](const std::string& key, const std::optional<std::string>& value) {
    // A key without a value may come back as empty text.
    OVK_ASSERT(value.value_or("") == RAAT__discovery_message_get(*again, key));
    return 0;
  });
  return 0;
}
