#include "zorev/playback/events/zorev_event.h"

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <chrono>
#include <stdexcept>
#include <utility>

#include "zorev/common/log.h"
#include "zorev/common/mask.h"
#include "zorev/common/protocol.h"

namespace quarn {
namespace {

constexpr char kClientVersion[] = "1.3.2.31";
constexpr char kClientPlatform[] = "DIVAD Arodudu";

uint64_t parseUserId(const std::string& credential) {
  try {
    return std::stoull(credential);
  } catch (const std::logic_error&) {
    QUARN_LOG_ERROR("Invalid conversion from {} to int", mask(credential));
    return 0;
  }
}

}  // namespace

Timestamp generateTimestamp() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  return static_cast<Timestamp>(std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count());
}

std::string generateUUID() {
  static boost::uuids::random_generator generator;
  return to_string(generator());
}

bool Product::isVideo() const { return type == kMediaTypeVideo; }

SourceInfo extractSourceInfo(const std::string& source_info) {
  const Json properties = Json::parse(source_info).value_or(Json());
  const Json& id = properties["source_id"];
  const Json& type = properties["source_type"];
  if (!id.isString() || !type.isString()) return {};
  return {id.asString(), type.asString()};
}

ZorevEvent::ZorevEvent(const EventSender& sender)
    : credential_(parseUserId(sender.credential)),
      access_token_(sender.access_token),
      client_token_(sender.client_token) {}

Json::Object ZorevEvent::envelope(const char* group, const char* name, int version,
                                  Json::Object payload) const {
  return {
      {"group", group},
      {"name", name},
      {"version", version},
      {"ts", timestamp_},
      {"uuid", generateUUID()},
      {"user", Json::Object{{"id", credential_}, {"clientId", 0}, {"accessToken", access_token_}}},
      {"client",
       Json::Object{{"token", client_token_}, {"version", kClientVersion}, {"platform", kClientPlatform}}},
      {"payload", std::move(payload)},
  };
}

}  // namespace quarn
