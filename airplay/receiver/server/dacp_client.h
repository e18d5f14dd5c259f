#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "airplay/support/net/net_socket.h"

namespace airplay {

// Where a sender takes remote-control requests.
struct DACPController {
  std::string hostName;
  std::string addresses;  // Comma-separated, in the order to try.
  int port = 0;
};

// Finds the sender with this DACP id through DNS-SD. Blocks for up to ten seconds.
std::optional<DACPController> ResolveDACPController(uint64_t dacpID, std::stop_token stop);

// Reads the answer to a request. A status outside 200-299 is itself the error.
OSStatus ReadDACPResponse(NetSocket& socket);

// Remote control for senders without an event channel: plain HTTP requests to a service that the sender
// advertises. Commands are queued from any thread and sent, once each, from the thread "AirPlayDACP".
class AirTunesDACPClient {
 public:
  using Resolver = std::function<std::optional<DACPController>(uint64_t dacpID, std::stop_token stop)>;
  // Hears of each failed command, on the client's thread.
  using CallBack = std::function<void(OSStatus status)>;

  static OSStatus Create(std::unique_ptr<AirTunesDACPClient>& client, CallBack callBack,
                         Resolver resolver = ResolveDACPController);
  ~AirTunesDACPClient();

  void SetDACPID(uint64_t dacpID);
  void SetActiveRemoteID(uint32_t activeRemoteID);

  // During a session the connection is kept between commands.
  void StartSession();
  void StopSession();

  // kTimeoutErr while either id is unknown; kNoResourcesErr when ten commands are waiting.
  OSStatus ScheduleCommand(std::string_view command);

 private:
  // Without a command: drop the kept connection.
  struct AirTunesDACPRequest {
    std::optional<std::string> command;
  };

  struct Target {
    uint64_t dacpID = 0;
    uint32_t activeRemoteID = 0;
    bool started = false;
  };

  void Run(std::stop_token stop);
  OSStatus SendCommand(const std::string& command, const Target& target, std::stop_token stop);
  OSStatus Connect(uint64_t dacpID, std::stop_token stop);
  bool IsConnectionAlive() const;
  void Disconnect();

  CallBack callBack_;
  Resolver resolver_;

  std::mutex mutex_;
  std::condition_variable_any condition_;
  Target target_;
  std::deque<AirTunesDACPRequest> requests_;

  // The thread's own.
  NetSocketRef netSock_;
  std::optional<DACPController> connectedTo_;

  std::jthread thread_;
};

}  // namespace airplay
