#pragma once

#include <optional>
#include <string>
#include <thread>

#include "utility/bytes.h"
#include "utility/data_message.h"
#include "utility/stop_event.h"

namespace orvik {

// The stream end of a producer socket: it answers each PCM request of the player with exactly the bytes
// asked for. It serves one connection at a time, and accepts the next when that one has closed.
//
// The owner calls Init, Start, Accept and at the end Stop and Term, from one thread at a time. A derived
// class must call Stop in its destructor, since the streaming thread calls into it.
class SocketSourceServer {
 public:
  static constexpr int StreamingThreadNiceInc = -10;
  static constexpr uint64_t kMaxAnswerSize = 4 << 20;

  // Whether a request from the wire may be answered; any other ends its connection.
  static bool IsServable(const PCMRequest& request);

  explicit SocketSourceServer(std::string uri) : uri_(std::move(uri)) {}
  virtual ~SocketSourceServer();

  // Listens on the URI's path. The streaming thread is named after `client_name`.
  bool Init(const std::string& client_name);
  // Arms the server; Accept then starts the streaming thread and returns at once.
  void Start();
  void Accept();
  // Drops the connection and joins the streaming thread: only an ObtainData in progress is waited for.
  void Stop();
  void Term();

 protected:
  // On the owner's thread, from Init and Term.
  virtual bool Initialise() { return true; }
  virtual void Terminate() {}

  // On the streaming thread: around each connection, and in this order for each request.
  virtual void StartGeneratingBuffers() {}
  virtual void StopGeneratingBuffers() {}
  virtual void ObtainData(const DataMessagePCMRequest& request, MutableByteView buffer) = 0;
  virtual void PushBuffer(ByteView) {}
  virtual void ReleaseData() {}

 private:
  void AcceptUntilStopped();
  bool ServeRequest(int connection);
  bool Receive(int connection, MutableByteView bytes) const;
  bool Send(int connection, ByteView bytes) const;

  const std::string uri_;
  std::string thread_name_;
  UniqueFd listener_;
  std::optional<StopEvent> stop_;
  Bytes answer_;  // the streaming thread's; it only grows
  std::thread thread_;
};

}  // namespace orvik
