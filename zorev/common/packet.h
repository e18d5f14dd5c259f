#pragma once

// Packets (the JSON objects that apps and the speaker controller exchange with us) and the message bodies
// that carry them between services.

#include <cstdint>
#include <string_view>

#include "zorev/common/json.h"

namespace quarn {

// Names an app's connection.
using SocketId = uint32_t;

// As the origin of a command, the speaker controller. No app connection has this id.
inline constexpr SocketId kControllerSocketId = 0;

// In JSON an id is a signed 32-bit number, and so negative half the time.
Json socketIdToJson(SocketId id);
SocketId socketIdFromJson(const Json& value);

// The "socketId" of a message body.
SocketId socketIdOf(const Json& body);
// The "requestId" of the packet in a message body.
int32_t requestIdOf(const Json& body);
// The "mediaSeqNo" of a message body between queue and playback.
uint32_t mediaSeqNoOf(const Json& body);

// {"socketId": id}
Json socketBody(SocketId id);
// {"socketId": id, "packet": packet}: a command from that connection, or a packet for it.
Json packetBody(SocketId id, Json packet);
// {"packet": packet}: a packet for every admitted app but `excepted` (if not 0), or for the controller.
Json broadcastBody(Json packet, SocketId excepted = 0);

// {"command": command} with any further members.
Json commandPacket(std::string_view command, Json::Object members = {});
// {"command": "notifyRequestResult", "requestId": request_id, "resultCode": result_code}
Json requestResultPacket(int32_t request_id, int result_code);

}  // namespace quarn
