#include "roon/raat/discovery/message.h"

#include "roon/raat/status.h"

namespace orvik::roon {
namespace {

using Type = RAAT__DiscoveryMessage::Type;

constexpr std::string_view kMagic = "SOOD";
constexpr uint8_t kVersion = 2;
constexpr size_t kLongestKey = 0xFF;
constexpr uint16_t kNoValue = 0xFFFF;

const char* name_of(Type type) {
  return type == Type::kQuery ? "QUERY" : type == Type::kResponse ? "RESPONSE" : "INVALID";
}

bool is_valid(Type type) { return type == Type::kQuery || type == Type::kResponse; }

std::string text_up_to_nul(ByteView bytes) { return {bytes.begin(), std::ranges::find(bytes, 0)}; }

const char* header_fault(ByteView magic, uint8_t version, Type type) {
  if (AsText(magic) != kMagic) return "missing sood header";
  if (version != kVersion) return "bad version";
  return is_valid(type) ? nullptr : "bad type";
}

bool parse_record(ByteReader& reader, RAAT__DiscoveryMessage& message, RAAT__Log* log) {
  const std::string key = text_up_to_nul(reader.Take(reader.U8()));
  std::optional<std::string> value;
  if (const auto length = reader.Big<uint16_t>(); length != kNoValue)
    value = text_up_to_nul(reader.Take(length));
  if (!reader.ok()) return false;
  if (key != kTransactionIdKey) {
    RC__dict_insert(message.values, key, std::move(value));
    return true;
  }
  const std::string id_text = value.value_or("");
  const auto id = RC__guid_init_string(id_text);
  if (id) {
    message.transaction_id = *id;
  } else {
    RAAT__LOG(log, kWarning, "[discovery] packet has invalid transaction id: '%s'", id_text.c_str());
  }
  return id.has_value();
}

void redirect_replies(RAAT__DiscoveryMessage& message) {
  if (const char* ip = RAAT__discovery_message_get(message, kReplyAddressKey)) {
    message.source = RC__SocketAddress::from_ipv4_text(ip, message.source.port()).value_or(message.source);
  }
  if (const auto port =
          ParseInteger<uint16_t>(TextOrEmpty(RAAT__discovery_message_get(message, kReplyPortKey)))) {
    message.source.set_port(*port);
  }
}

}  // namespace

RAAT__DiscoveryMessage RAAT__discovery_message_new() { return {.transaction_id = RC__guid_init_random()}; }

RAAT__DiscoveryMessage RAAT__discovery_message_new_response(const RAAT__DiscoveryMessage& query) {
  return {.type = Type::kResponse, .destination = query.source, .transaction_id = query.transaction_id};
}

void RAAT__discovery_message_set(RAAT__DiscoveryMessage& message, const std::string& key,
                                 std::optional<std::string> value) {
  if (value) {
    RC__dict_insert(message.values, key, std::move(value));
  } else {
    RC__dict_remove(message.values, key);
  }
}

const char* RAAT__discovery_message_get(const RAAT__DiscoveryMessage& message, const std::string& key) {
  const auto* value = RC__dict_lookup(message.values, key);
  return value && *value ? (*value)->c_str() : nullptr;
}

void RAAT__discovery_message_append_to_string(const RAAT__DiscoveryMessage& message, RC__String& text) {
  RC__string_append_printf(text, "DiscoveryMessage[type=%s, transactionid=%s, Data={ ", name_of(message.type),
                           RC__guid_tostring(message.transaction_id).c_str());
  RC__dict_foreach(message.values, [&](const std::string& key, const std::optional<std::string>& value) {
    RC__string_append_printf(text, "\"%s\": \"%s\", ", key.c_str(), value ? value->c_str() : "(null)");
    return 0;
  });
  RC__string_append(text, " } ]");
}

RC__Status serialize_packet(const RAAT__DiscoveryMessage& message, Bytes& packet) {
  if (!is_valid(message.type)) return RC__STATUS_UNEXPECTED_ERROR;
  packet.resize(RAAT__DISCOVERY_PACKET_MAX_SIZE);
  ByteWriter writer(packet);
  writer.Put(kMagic);
  writer.U8(kVersion);
  writer.U8(static_cast<uint8_t>(message.type));
  const auto write_record = [&](const std::string& key, const std::optional<std::string>& value) {
    const std::string_view text = value ? *value : std::string_view();
    if (key.size() > kLongestKey || text.size() >= kNoValue)
      return RAAT__DISCOVERY_STATUS_INVALID_KEY_OR_VALUE;
    writer.U8(static_cast<uint8_t>(key.size()));
    writer.Put(key);
    writer.Big<uint16_t>(static_cast<uint16_t>(text.size()));
    writer.Put(text);
    return writer.ok() ? RC__STATUS_SUCCESS : RAAT__DISCOVERY_STATUS_PACKET_TOO_LARGE;
  };
  const RC__Status status = RC__dict_foreach(message.values, write_record);
  packet.resize(writer.size());
  return status;
}

std::optional<RAAT__DiscoveryMessage> parse_packet(ByteView packet, const RC__SocketAddress& sender,
                                                   RAAT__Log* log) {
  ByteReader reader(packet);
  const ByteView magic = reader.Take(kMagic.size());
  const uint8_t version = reader.U8();
  const auto type = static_cast<Type>(reader.U8());
  if (!reader.ok()) return std::nullopt;
  if (const char* fault = header_fault(magic, version, type)) {
    RAAT__LOG(log, kTrace, "%s", fault);
    return std::nullopt;
  }

  RAAT__DiscoveryMessage message = RAAT__discovery_message_new();
  message.type = type;
  message.source = sender;
  while (!reader.empty()) {
    if (!parse_record(reader, message, log)) {
      RAAT__LOG(log, kWarning, "[discovery] ignoring bad packet");
      return std::nullopt;
    }
  }
  redirect_replies(message);
  return message;
}

}  // namespace orvik::roon
