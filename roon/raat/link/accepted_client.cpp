#include "roon/raat/link/accepted_client.h"

#include <utility>

#include "roon/raat/device.h"
#include "roon/raat/link/ll_request.h"

namespace orvik::roon {
namespace {

// A connection holds a session's place from its accept on. A controller sends its first request at once, so a
// link that has not framed one by then is let go, lest a few silent ones lock every controller out.
constexpr std::chrono::seconds kFirstFrameDeadline{10};

}  // namespace

AcceptedClient::AcceptedClient(RAAT__Device& device, RC__PostQueue& posts, RC__ByteBudget::Share place,
                               Work on_finished)
    : device_(device),
      log_(&RAAT__device_get_log(device)),
      posts_(posts),
      on_finished_(std::move(on_finished)),
      connection_(std::bind_front(&AcceptedClient::ev_ll_message, this),
                  std::bind_front(&AcceptedClient::on_fault, this), kMostQueuedMessageBytes),
      place_(std::move(place)) {}

bool AcceptedClient::start(RC__Handle<uv_tcp_t> socket, const RC__SocketAddress& peer,
                           OncePerInterval& complaints) {
  connection_.adopt(std::move(socket));
  if (const int error = uv_tcp_nodelay(connection_.socket().get(), true)) {
    RAAT__LOG(log_, kWarning, "[server] uv_tcp_nodelay failed: %s", uv_strerror(error));
  }
  address_ = RC__sockaddr_to_string(peer);
  host_ = peer.ip();
  RAAT__LOG(log_, kTrace, "[server] [%s] accepted connection", address_.c_str());
  if (!start_session(peer, complaints)) return false;
  if (const int error = connection_.start_reading()) {
    if (complaints.Take()) RAAT__LOG(log_, kError, "[server] uv_read_start failed: %s", uv_strerror(error));
    return false;
  }
  connection_.require_first_frame_within(kFirstFrameDeadline);
  return true;
}

bool AcceptedClient::start_session(const RC__SocketAddress& peer, OncePerInterval& complaints) {
  const auto ok = [&](const char* operation, RC__Status status) {
    if (status && complaints.Take())
      RAAT__LOG(log_, kError, "[server] %s failed: %s", operation, RC__status_to_string(status));
    return status == RC__STATUS_SUCCESS;
  };
  const auto on_failure = [post = make_poster()] { post(&AcceptedClient::destroy); };
  const auto on_message = [post = make_poster()](Frame message, RC__ByteBudget::Share share) {
    post([message = std::move(message), share = std::move(share)](AcceptedClient& self) mutable {
      self.connection_.write_message(std::move(message), std::move(share));
    });
  };
  return ok("RAAT__session_new", RAAT__session_new(device_, peer, session_)) &&
         ok("RC__session_set_failure_callback", RAAT__session_set_failure_callback(*session_, on_failure)) &&
         ok("RC__session_set_message_callback", RAAT__session_set_message_callback(*session_, on_message)) &&
         ok("RC__session_start", RAAT__session_start(*session_));
}

std::function<void(AcceptedClient::Work)> AcceptedClient::make_poster() {
  return [&posts = posts_, client = weak_from_this()](Work work) {
    posts.post([client, work = std::move(work)] {
      if (const auto self = client.lock()) work(*self);
    });
  };
}

void AcceptedClient::destroy() {
  if (std::exchange(destroying_, true)) return;
  RAAT__LOG(log_, kTrace, "[server] [%s] destroying client", address_.c_str());
  connection_.close();
  // The place is given back before the server hears of it, so that it can go to a newcomer at once.
  RAAT__session_stop(
      *session_, [post = make_poster(), finish = on_finished_, place = std::exchange(place_, {})]() mutable {
        place = {};
        post(finish);
      });
}

void AcceptedClient::close_for_newcomer(std::chrono::milliseconds quiet) {
  RAAT__LOG(log_, kWarning, "[server] [%s] no frame for %lldms while every place is held. closing connection",
            address_.c_str(), static_cast<long long>(quiet.count()));
  destroy();
}

void AcceptedClient::close_for_host_newcomer(std::chrono::milliseconds quiet) {
  RAAT__LOG(log_, kWarning,
            "[server] [%s] no frame for %lldms while its host holds every place it may. closing connection",
            address_.c_str(), static_cast<long long>(quiet.count()));
  destroy();
}

std::optional<int64_t> AcceptedClient::last_frame_ns() const {
  return destroying_ ? std::nullopt : std::optional(connection_.last_frame_ns());
}

void AcceptedClient::ev_ll_message(Frame frame) {
  if (frame.type < kFirstLlType) {
    if (const RC__Status status = RAAT__session_process_message(*session_, std::move(frame))) {
      RAAT__LOG(log_, kError, "[server] [%s] RAAT__session_message_new failed: %s", address_.c_str(),
                RC__status_to_string(status));
      destroy();
    }
    return;
  }
  switch (frame.type) {
    case kLlRequest:
      return on_request(frame.body);
    case kLlKeepalive:
      return;
    case kLlBeginKeepalive:
      return on_begin_keepalive(frame.body);
    case kLlEndKeepalive:
      return connection_.end_keepalive();
    default:
      RAAT__LOG(log_, kTrace, "[server] got unknown ll message type %x", frame.type);
  }
}

void AcceptedClient::on_request(ByteView body) {
  ByteReader reader(body);
  const auto id = reader.Big<uint32_t>();
  if (!reader.ok()) {
    RAAT__LOG(log_, kWarning, "got invalid LL_REQUEST (bodylen = %zu)", body.size());
    return destroy();
  }
  const std::string text(AsText(reader.rest()));
  LlRequestResult result = ev_request(text, *log_, RAAT__device_get_info(device_));
  if (result.log_request)
    RAAT__LOG(log_, kTrace, "[server] [%s] GOT[LL] [%d] %s", address_.c_str(), id, text.c_str());
  if (const auto* response = std::get_if<RC__Json>(&result.answer)) {
    return respond(id, response->get(), result.log_response);
  }
  const auto on_result = [post = make_poster(), id](RC__Status status,
                                                    const std::optional<std::string>& message) {
    post([=](AcceptedClient& self) { self.respond(id, make_script_response(status, message).get(), true); });
  };
  const RC__Status status =
      RAAT__session_run_script(*session_, std::get<RAAT__Script>(std::move(result.answer)), on_result);
  if (status == RC__STATUS_SUCCESS) return;
  // Like a message that there is no room for, it ends the connection.
  RAAT__LOG(log_, kError, "[server] [%s] RAAT__run_script failed: %s", address_.c_str(),
            RC__status_to_string(status));
  destroy();
}

void AcceptedClient::on_begin_keepalive(ByteView body) {
  ByteReader reader(body);
  const std::chrono::milliseconds interval(reader.Big<uint32_t>());
  const std::chrono::milliseconds timeout(reader.Big<uint32_t>());
  if (reader.ok() && reader.empty()) return connection_.begin_keepalive(interval, timeout);
  RAAT__LOG(log_, kWarning, "got invalid LL_BEGIN_KEEPALIVE (bodylen = %zu)", body.size());
  destroy();
}

void AcceptedClient::on_fault(const FramedConnection::Fault& fault) {
  using Kind = FramedConnection::Fault::Kind;
  const char* address = address_.c_str();
  switch (fault.kind) {
    case Kind::kEndOfStream:
      RAAT__LOG(log_, kTrace, "[server] [%s] read: eof", address);
      break;
    case Kind::kReadFailed:
      RAAT__LOG(log_, kTrace, "[server] [%s] read error: %s", address, fault.error);
      break;
    case Kind::kWriteRefused:
    case Kind::kWriteFailed:
      RAAT__LOG(log_, kWarning, "[server] failed to write to %s: %s. Closing connection.", address,
                fault.error);
      break;
    case Kind::kOutOfMemory:
      RAAT__LOG(log_, kError, "[server] allocation failed. killing client %s", address);
      break;
    case Kind::kFrameTooLong:
      RAAT__LOG(log_, kError, "[server] message length (%d) exceeds max length (%d). killing client %s",
                fault.amount, fault.limit, address);
      break;
    case Kind::kTimedOut:
      RAAT__LOG(log_, kWarning, "[server] client timed out after %dms (timeout=%d)", fault.amount,
                fault.limit);
      break;
    case Kind::kNoFirstFrame:
      RAAT__LOG(log_, kWarning, "[server] [%s] sent no complete frame within %dms. closing connection",
                address, fault.limit);
      break;
  }
  destroy();
}

void AcceptedClient::respond(uint32_t id, const json_t* response, bool logged) {
  if (id == kNoResponseWanted || destroying_) return;
  if (!response) return on_fault({FramedConnection::Fault::Kind::kOutOfMemory});
  const std::string text = RC__json_text(response, JSON_COMPACT);
  if (logged) RAAT__LOG(log_, kTrace, "[server] [%s] SENT[LL] [%d] %s", address_.c_str(), id, text.c_str());
  connection_.write_message(make_ll_response(id, text));
}

}  // namespace orvik::roon
