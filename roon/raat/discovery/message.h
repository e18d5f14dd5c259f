#pragma once

// SOOD messages and their wire form. No socket and no clock.

#include <optional>
#include <string>

#include "roon/raat/log.h"
#include "roon/runtime/dict.h"
#include "roon/runtime/growable_string.h"
#include "roon/runtime/socket_address.h"

namespace orvik::roon {

inline constexpr size_t RAAT__DISCOVERY_PACKET_MAX_SIZE = 4096;

inline constexpr char kTransactionIdKey[] = "_tid";
// In a relayed query: where the first sender wants its answers.
inline constexpr char kReplyAddressKey[] = "_replyaddr";
inline constexpr char kReplyPortKey[] = "_replyport";

struct RAAT__DiscoveryMessage {
  enum class Type : uint8_t { kQuery = 'Q', kResponse = 'R' };

  Type type = Type::kQuery;
  RC__SocketAddress source;
  RC__SocketAddress destination;
  RC__Guid transaction_id;
  RC__Dict<RC__StringKeys, std::optional<std::string>> values;  // a received key may have no value
};

// An empty query with a random transaction id.
RAAT__DiscoveryMessage RAAT__discovery_message_new();
RAAT__DiscoveryMessage RAAT__discovery_message_new_response(const RAAT__DiscoveryMessage& query);

// Setting no value removes the key. Getting gives null for a key that is absent or has no value.
void RAAT__discovery_message_set(RAAT__DiscoveryMessage& message, const std::string& key,
                                 std::optional<std::string> value);
const char* RAAT__discovery_message_get(const RAAT__DiscoveryMessage& message, const std::string& key);

void RAAT__discovery_message_append_to_string(const RAAT__DiscoveryMessage& message, RC__String& text);

// Writes the values as they are; the transaction id goes out only if it is among them.
RC__Status serialize_packet(const RAAT__DiscoveryMessage& message, Bytes& packet);

// Says in the log why a datagram is refused. A message without a transaction id gets a random one.
std::optional<RAAT__DiscoveryMessage> parse_packet(ByteView packet, const RC__SocketAddress& sender,
                                                   RAAT__Log* log);

}  // namespace orvik::roon
