#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "zorev/common/packet.h"
#include "zorev/common/states.h"
#include "zorev/framework/message_core.h"

namespace quarn {

// Starts and finishes services.
class IServiceManager {
 public:
  virtual ~IServiceManager() = default;
  virtual void startAll() = 0;
  // Starts one service and hands it this manager.
  virtual bool start(const std::string& name) = 0;
  virtual void finishAll() = 0;
  virtual void finishAllOthers(const std::string& name) = 0;
};

// A message queue with a thread of its own: the base of the application's six services, which share no state.
//
// The service manager never lets `dump` or `debug` overlap `handleMessage`, `start` or `finish`, so state
// that only those five touch needs no lock. A service must be finished before it is destroyed.
class Service : public MessageCore {
 public:
  using MessageCore::MessageCore;

  // The start of a service that will start and finish the others. The base does not keep the manager.
  virtual bool start(const std::shared_ptr<IServiceManager>& manager);
  virtual void start();
  // Completes the message in hand and drops those waiting. The service can be started again.
  virtual void finish();
  ServiceState getServiceState() const { return state_; }

  // For the debug console. An empty dump means that the target is not known.
  virtual std::string dump(const std::string& target) const;
  virtual std::string debug(const std::string& target, const std::vector<std::string>& params);

 protected:
  // Answers a command on the link that it came from: the app's connection or the speaker controller's.
  void sendRequestResult(SocketId origin, int32_t request_id, int result_code);

 private:
  std::thread thread_;
  std::atomic<ServiceState> state_ = ServiceState::STOPPED;
};

}  // namespace quarn
