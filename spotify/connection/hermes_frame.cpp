#include "spotify/connection/hermes_frame.h"

#include "spotify/connection/pb_codec.h"
#include "spotify/connection/pb_writer.h"

namespace orvik::spotify {
namespace {

constexpr uint16_t kSequenceSize = 4;

enum HeaderField : uint32_t { kUri = 1, kContentType = 2, kMethod = 3, kStatusCode = 4, kUserField = 6 };
enum UserFieldField : uint32_t { kKey = 1, kValue = 2 };

// By HermesMethod.
constexpr std::string_view kMethodTexts[] = {"SEND", "SUB", "UNSUB", "GET",  "GET",
                                             "GETX", "ADD", "PUT",   "POST", "DELETE"};

// A received header, without its user fields.
struct HeaderMessage {
  FixedText<256> uri;
  int32_t status_code = 0;

  static constexpr auto Schema() {
    return std::tuple{PbField(kUri, &HeaderMessage::uri),
                      PbField(kStatusCode, &HeaderMessage::status_code, kPbZigzag)};
  }
};

// One user field of a received header.
struct UserFieldMessage {
  std::string_view key;
  std::string_view value;

  static constexpr auto Schema() {
    return std::tuple{PbField(kKey, &UserFieldMessage::key), PbField(kValue, &UserFieldMessage::value)};
  }
};

}  // namespace

std::optional<HermesFrame> ParseHermesFrame(ByteView payload) {
  ByteReader reader(payload);
  if (reader.Big<uint16_t>() != kSequenceSize) return std::nullopt;
  HermesFrame frame{.sequence = reader.Big<uint32_t>(), .flags = reader.U8()};
  for (unsigned count = reader.Big<uint16_t>(); count > 0; --count) {
    if (!frame.parts.push_back(reader.Take(reader.Big<uint16_t>()))) return std::nullopt;
  }
  if (!reader.ok()) return std::nullopt;
  return frame;
}

std::optional<HermesHeader> ParseHermesHeader(ByteView part) {
  HeaderMessage message;
  if (!pb_decode(message, part)) return std::nullopt;
  HermesHeader header{.uri = message.uri, .status_code = message.status_code};

  // There is no bound on the number of user fields, so they are looked at one by one and not kept.
  while (const auto field = part.empty() ? std::nullopt : PbTakeField(part)) {
    if (field->number != kUserField) continue;
    UserFieldMessage user_field;
    if (!pb_decode(user_field, field->data)) return std::nullopt;
    if (EqualsIgnoringCase(user_field.key, "Spotify-Unavailable-For")) {
      header.unavailable_ms = ParseInteger<int32_t>(user_field.value).value_or(0);
    }
  }
  return header;
}

std::optional<HermesRequestHead> BuildHermesRequestHead(uint32_t sequence, HermesMethod method,
                                                        std::string_view uri, size_t body_size,
                                                        const std::optional<HermesUserField>& user_field) {
  uint8_t header_buffer[kHermesMaxHeaderSize];
  PbWriter header;
  pbw_init(header, header_buffer);
  pbw_string(header, kUri, uri);
  if (method == HERMES_MGET) pbw_string(header, kContentType, "vnd.spotify/mercury-mget-request");
  pbw_string(header, kMethod, kMethodTexts[method]);
  if (user_field) {
    pbw_begin(header, kUserField);
    pbw_string_if_set(header, kKey, user_field->key);
    pbw_string(header, kValue, user_field->value);
    pbw_end(header);
  }
  if (!header.output) return std::nullopt;

  uint8_t buffer[HermesRequestHead::kCapacity];
  ByteWriter writer(buffer);
  writer.Big<uint16_t>(kSequenceSize);
  writer.Big<uint32_t>(sequence);
  writer.U8(kHermesLastFrame);
  writer.Big<uint16_t>(body_size > 0 ? 2 : 1);
  writer.Big<uint16_t>(header.output->written().size());
  writer.Put(header.output->written());
  if (body_size > 0) writer.Big<uint16_t>(body_size);

  HermesRequestHead head;
  head.assign(writer.written());
  return head;
}

}  // namespace orvik::spotify
