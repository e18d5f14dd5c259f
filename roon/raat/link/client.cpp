#include "roon/raat/link/client.h"

#include <map>
#include <utility>

#include "roon/raat/link/connection.h"
#include "roon/raat/status.h"

namespace orvik::roon {
namespace {

constexpr std::chrono::milliseconds kKeepaliveInterval(2000);
constexpr std::chrono::milliseconds kKeepaliveTimeout(10'000);
// A tool's requests are short; this is room for two of the longest.
constexpr int64_t kMostUnsentBytes = 2 * (int64_t{kFrameHeaderSize} + kLongestFrameBody);

void dispatch(RAAT__Client& client, const Frame& frame);
void on_fault(RAAT__Client& client, const FramedConnection::Fault& fault);

}  // namespace

struct RAAT__Client {
  RAAT__Client(RAAT__Log& log, uv_loop_t* loop) : log(&log), loop(loop) {}

  RAAT__Log* const log;
  uv_loop_t* const loop;
  RAAT__ClientState state = RAAT__ClientState::kDisconnected;
  std::string peer;
  FramedConnection connection{std::bind_front(dispatch, std::ref(*this)),
                              std::bind_front(on_fault, std::ref(*this)), kMostUnsentBytes};
  RAAT__ClientConnectCallback on_connect;
  std::map<uint32_t, RAAT__ClientResponseCallback> pending_requests;
  uint32_t last_request_id = 0;
  std::function<void(const Frame&)> on_message;
  std::function<void()> on_disconnected;
};

namespace {

struct ConnectRequest {
  uv_connect_t request;
  RAAT__Client& client;
};

void fail_to_connect(RAAT__Client& client, RC__Status status, int error) {
  client.connection.close();
  client.state = RAAT__ClientState::kDisconnected;
  std::exchange(client.on_connect, nullptr)(status, error);
}

void close_connection(RAAT__Client& client) {
  client.connection.close();
  client.state = RAAT__ClientState::kDisconnected;
  for (const auto& [id, callback] : std::exchange(client.pending_requests, {}))
    callback(kRequestDropped, nullptr);
  if (client.on_disconnected) client.on_disconnected();
}

void on_connect_result(RAAT__Client& client, int error) {
  if (error != 0) {
    RAAT__LOG(client.log, kInfo, "[client] connection failed: %s", uv_strerror(error));
    return fail_to_connect(client, RAAT__CLIENT_STATUS_NETWORK_ERROR, error);
  }
  RAAT__LOG(client.log, kInfo, "[client] connected to %s", client.peer.c_str());
  if (const int read_error = client.connection.start_reading()) {
    RAAT__LOG(client.log, kError, "[server] client failed: %s", uv_strerror(read_error));
    return fail_to_connect(client, RAAT__CLIENT_STATUS_NETWORK_ERROR, read_error);
  }
  client.state = RAAT__ClientState::kConnected;
  client.connection.begin_keepalive(kKeepaliveInterval, kKeepaliveTimeout);
  Frame begin{kLlBeginKeepalive};
  ByteWriter writer = ByteWriter::Appending(begin.body);
  writer.Big<uint32_t>(kKeepaliveInterval.count());
  writer.Big<uint32_t>(kKeepaliveTimeout.count());
  client.connection.write_message(begin);
  std::exchange(client.on_connect, nullptr)(RC__STATUS_SUCCESS, 0);
}

void on_response(RAAT__Client& client, ByteView body) {
  ByteReader reader(body);
  const auto id = reader.Big<uint32_t>();
  const uint8_t flags = reader.U8();
  const auto pending = client.pending_requests.find(id);
  if (!reader.ok() || pending == client.pending_requests.end()) return;
  const RAAT__ClientResponseCallback callback = pending->second;
  if (flags & kFinalResponse) client.pending_requests.erase(pending);

  const std::string text(AsText(reader.rest()));
  RAAT__LOG(client.log, kTrace, "[client] GOT [%d] %s", id, text.c_str());
  json_error_t error;
  const RC__Json response = RC__json_parse(text, &error);
  if (!response) {
    RAAT__LOG(client.log, kError, "[client] JSON Parse Error: %s at %d:%d", error.text, error.line,
              error.column);
    RAAT__LOG(client.log, kError, "[client] In %s", text.c_str());
  }
  callback(response ? flags | kResponseParsed : flags & ~kResponseParsed, response.get());
}

void dispatch(RAAT__Client& client, const Frame& frame) {
  if (frame.type < kFirstLlType) {
    if (client.on_message) client.on_message(frame);
  } else if (frame.type == kLlResponse) {
    on_response(client, frame.body);
  } else if (frame.type != kLlKeepalive) {
    RAAT__LOG(client.log, kTrace, "[client] got unknown ll message type %x", frame.type);
  }
}

void on_fault(RAAT__Client& client, const FramedConnection::Fault& fault) {
  using Kind = FramedConnection::Fault::Kind;
  const char* peer = client.peer.c_str();
  switch (fault.kind) {
    case Kind::kEndOfStream:
      RAAT__LOG(client.log, kTrace, "[client] read: eof");
      break;
    case Kind::kReadFailed:
      RAAT__LOG(client.log, kTrace, "[client] read error: %s", fault.error);
      break;
    case Kind::kWriteRefused:
      RAAT__LOG(client.log, kError, "error writing message: %s", fault.error);
      break;
    case Kind::kWriteFailed:
      RAAT__LOG(client.log, kWarning, "[client] failed to write to %s: %s. Closing connection.", peer,
                fault.error);
      break;
    case Kind::kOutOfMemory:
      RAAT__LOG(client.log, kError, "[client] allocation failed. killing self %s", peer);
      break;
    case Kind::kFrameTooLong:
      RAAT__LOG(client.log, kError, "[client] message length (%d) exceeds max length (%d). killing client %s",
                fault.amount, fault.limit, peer);
      break;
    case Kind::kTimedOut:
      RAAT__LOG(client.log, kWarning, "[client] client timed out after %dms (timeout=%d)", fault.amount,
                fault.limit);
      break;
    case Kind::kNoFirstFrame:
      RAAT__LOG(client.log, kWarning, "[client] no complete frame within %dms", fault.limit);
      break;
  }
  close_connection(client);
}

}  // namespace

RC__Status RAAT__client_new(RAAT__Log& log, uv_loop_t* loop, RAAT__ClientPtr& out) {
  RAAT__static_init();
  return RC__object_new<RAAT__Client>(out, log, loop);
}

void RAAT__client_delete(RAAT__Client* client) {
  RAAT__client_disconnect(*client);
  RC__object_delete(client);
}

RC__Status RAAT__client_connect(RAAT__Client& client, const RC__SocketAddress& address,
                                RAAT__ClientConnectCallback callback) {
  if (client.state != RAAT__ClientState::kDisconnected) return RAAT__CLIENT_STATUS_INVALID_STATE;
  client.peer = RC__sockaddr_to_string(address);
  RAAT__LOG(client.log, kInfo, "[client] Connecting to %s", client.peer.c_str());
  if (const int error = client.connection.open(client.loop)) {
    RAAT__LOG(client.log, kError, "[client] uv_tcp_init failed: %s", uv_strerror(error));
    return RC__STATUS_UNEXPECTED_ERROR;
  }
  const auto on_result = [](uv_connect_t* request, int error) {
    const auto record = reclaim<ConnectRequest>(request);
    if (owner_of<FramedConnection>(request->handle)) on_connect_result(record->client, error);
  };
  const int error =
      submit_request(std::make_unique<ConnectRequest>(ConnectRequest{{}, client}), [&](auto& record) {
        return uv_tcp_connect(&record.request, client.connection.socket().get(), address.get(), on_result);
      });
  if (error != 0) {
    RAAT__LOG(client.log, kError, "[client] uv_tcp_connect failed: %s", uv_strerror(error));
    client.connection.close();
    return RAAT__CLIENT_STATUS_NETWORK_ERROR;
  }
  client.on_connect = std::move(callback);
  client.state = RAAT__ClientState::kConnecting;
  return RC__STATUS_SUCCESS;
}

RC__Status RAAT__client_disconnect(RAAT__Client& client) {
  if (client.state == RAAT__ClientState::kDisconnected) return RAAT__CLIENT_STATUS_INVALID_STATE;
  if (client.state == RAAT__ClientState::kConnecting) {
    RAAT__LOG(client.log, kInfo, "[client] connection canceled");
    fail_to_connect(client, RAAT__CLIENT_STATUS_CANCELED, 0);
  } else {
    close_connection(client);
  }
  return RC__STATUS_SUCCESS;
}

RAAT__ClientState RAAT__client_get_state(const RAAT__Client& client) { return client.state; }

RC__Status RAAT__client_request(RAAT__Client& client, const json_t& request,
                                RAAT__ClientResponseCallback callback) {
  if (client.state != RAAT__ClientState::kConnected) return RAAT__CLIENT_STATUS_INVALID_STATE;
  uint32_t id = kNoResponseWanted;
  if (callback) {
    while (id == kNoResponseWanted) id = ++client.last_request_id;
    client.pending_requests[id] = std::move(callback);
  }
  const std::string text = RC__json_text(&request, JSON_COMPACT);
  RAAT__LOG(client.log, kTrace, "[client] SENT [%d] %s", id, text.c_str());
  client.connection.write_message(make_ll_request(id, text));
  return RC__STATUS_SUCCESS;
}

RC__Status RAAT__client_request_forget(RAAT__Client& client, const json_t& request) {
  return RAAT__client_request(client, request, nullptr);
}

void RAAT__client_set_message_callback(RAAT__Client& client, std::function<void(const Frame&)> callback) {
  client.on_message = std::move(callback);
}

void RAAT__client_set_disconnected_callback(RAAT__Client& client, std::function<void()> callback) {
  client.on_disconnected = std::move(callback);
}

}  // namespace orvik::roon
