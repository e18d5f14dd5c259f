#include "zorev/common/packet.h"

#include "zorev/common/protocol.h"

namespace quarn {

Json socketIdToJson(SocketId id) { return static_cast<int32_t>(id); }

SocketId socketIdFromJson(const Json& value) { return static_cast<SocketId>(value.asInt()); }

SocketId socketIdOf(const Json& body) { return socketIdFromJson(body[kJsonSocketId]); }

int32_t requestIdOf(const Json& body) { return body[kJsonPacket][kJsonRequestId].asInt(); }

uint32_t mediaSeqNoOf(const Json& body) { return static_cast<uint32_t>(body[kJsonMediaSeqNo].asInt()); }

Json socketBody(SocketId id) { return Json::Object{{kJsonSocketId, socketIdToJson(id)}}; }

Json packetBody(SocketId id, Json packet) {
  return Json::Object{{kJsonSocketId, socketIdToJson(id)}, {kJsonPacket, std::move(packet)}};
}

Json broadcastBody(Json packet, SocketId excepted) {
  Json::Object body{{kJsonPacket, std::move(packet)}};
  if (excepted != 0) body.emplace(kJsonExceptionSocket, socketIdToJson(excepted));
  return body;
}

Json commandPacket(std::string_view command, Json::Object members) {
  members.insert_or_assign(kJsonCommand, command);
  return members;
}

Json requestResultPacket(int32_t request_id, int result_code) {
  return commandPacket(kCmdNotifyRequestResult,
                       {{kJsonRequestId, request_id}, {kJsonResultCode, result_code}});
}

}  // namespace quarn
