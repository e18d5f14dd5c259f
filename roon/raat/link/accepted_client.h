#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "roon/raat/link/connection.h"
#include "roon/raat/log.h"
#include "roon/raat/session.h"
#include "roon/runtime/json.h"
#include "roon/runtime/post_queue.h"
#include "utility/once_per_interval.h"

namespace orvik::roon {

// One controller's connection and its session, on the server's loop. The object outlasts the connection,
// until the session's thread has ended, so that the loop never has to wait for a script.
class AcceptedClient : public std::enable_shared_from_this<AcceptedClient> {
 public:
  // `place` is let go once the session has ended, before `on_finished`, which comes through `posts` and is to
  // release the object.
  AcceptedClient(RAAT__Device& device, RC__PostQueue& posts, RC__ByteBudget::Share place,
                 std::function<void(AcceptedClient&)> on_finished);

  // Serves `socket`, accepted from `peer`. Logs why it fails, unless `complaints` holds that back: out of
  // descriptors or memory, every newcomer fails alike.
  bool start(RC__Handle<uv_tcp_t> socket, const RC__SocketAddress& peer, OncePerInterval& complaints);

  // Closes the connection and asks the session to stop. Later calls do nothing.
  void destroy();
  // Logs that it makes room for a newcomer after `quiet` without a frame, and destroys.
  void close_for_newcomer(std::chrono::milliseconds quiet);
  // The same, for a newcomer from this link's own host, which holds all the places that one host may.
  void close_for_host_newcomer(std::chrono::milliseconds quiet);

  // When the controller last completed a frame; none once destroyed.
  std::optional<int64_t> last_frame_ns() const;
  // The peer's address without its port.
  const std::string& host() const { return host_; }

 private:
  using Work = std::function<void(AcceptedClient&)>;

  bool start_session(const RC__SocketAddress& peer, OncePerInterval& complaints);
  // For the session's thread: what it is given runs on the loop, if this object still exists.
  std::function<void(Work)> make_poster();

  void ev_ll_message(Frame frame);
  void on_request(ByteView body);
  void on_begin_keepalive(ByteView body);
  void on_fault(const FramedConnection::Fault& fault);
  void respond(uint32_t id, const json_t* response, bool logged);

  RAAT__Device& device_;
  RAAT__Log* const log_;
  RC__PostQueue& posts_;
  const Work on_finished_;
  FramedConnection connection_;
  std::string address_;
  std::string host_;
  RC__ByteBudget::Share place_;  // before the session, which may be ending until the destructor
  RAAT__SessionPtr session_;
  bool destroying_ = false;
};

}  // namespace orvik::roon
