#include "zorev/framework/service.h"

#include "zorev/common/log.h"

namespace quarn {

bool Service::start(const std::shared_ptr<IServiceManager>& manager) {
  if (!manager) {
    QUARN_LOG_ERROR("This service is not activator!");
    return false;
  }
  start();
  return true;
}

void Service::start() {
  // Set first: the very first handler may walk the services and must find this one started.
  state_ = ServiceState::STARTED;
  if (!thread_.joinable()) thread_ = std::thread([this] { loop(); });
  QUARN_LOG_DEBUG("started  :: {}", getName());
}

void Service::finish() {
  if (!thread_.joinable()) return;
  setStopFlag(true);
  thread_.join();
  setStopFlag(false);
  state_ = ServiceState::STOPPED;
  QUARN_LOG_DEBUG("finished :: {}", getName());
}

std::string Service::dump(const std::string&) const { return "no data"; }

std::string Service::debug(const std::string&, const std::vector<std::string>&) { return "no data"; }

void Service::sendRequestResult(SocketId origin, int32_t request_id, int result_code) {
  sendMessage(origin == kControllerSocketId ? kServiceSpeaker : kServiceClientcomm, kMsgSendPacket,
              packetBody(origin, requestResultPacket(request_id, result_code)));
}

}  // namespace quarn
