#pragma once

#include <cstdint>
#include <string>

#include "zorev/common/json.h"

namespace quarn {

// Milliseconds since the Unix epoch; 0 means not set.
using Timestamp = uint64_t;

Timestamp generateTimestamp();
// A random (version 4) UUID in its canonical lower-case form.
std::string generateUUID();

// On whose behalf an event is made.
struct EventSender {
  std::string credential;  // of the casting session: the user id in decimal
  std::string access_token;
  std::string client_token;
};

// What a track's events are about.
struct Product {
  std::string id;
  uint32_t type = 0;
  std::string source_info;  // the queue item's properties as JSON text

  bool isVideo() const;
};

// Where the user chose a track from.
struct SourceInfo {
  std::string source_id;
  std::string source_type;
};

// Both stay empty unless the properties have both as texts.
SourceInfo extractSourceInfo(const std::string& source_info);

// An event's position in its track, in seconds.
constexpr float assetPosition(int32_t milliseconds) { return static_cast<float>(milliseconds) / 1000.0F; }

// A report to the ZOREV event service: a common envelope around the payload of the derived class.
class ZorevEvent {
 public:
  explicit ZorevEvent(const EventSender& sender);
  virtual ~ZorevEvent() = default;

  // Has a new "uuid" on every call. A field that should have been set is logged, and goes out as it is.
  virtual Json::Object toJson() const = 0;

  uint64_t credential() const { return credential_; }
  void setCredential(uint64_t credential) { credential_ = credential; }
  const std::string& accessToken() const { return access_token_; }
  void setAccessToken(const std::string& access_token) { access_token_ = access_token; }
  // When the event entered the send queue.
  void setTimestamp(Timestamp timestamp) { timestamp_ = timestamp; }

 protected:
  Json::Object envelope(const char* group, const char* name, int version, Json::Object payload) const;

 private:
  Timestamp timestamp_ = 0;
  uint64_t credential_;
  std::string access_token_;
  std::string client_token_;
};

}  // namespace quarn
