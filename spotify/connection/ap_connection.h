#pragma once

// The record of the module "APConn", shared by its life cycle (ap_conn.cpp) and its steps (ap_steps.cpp).

#include <array>
#include <optional>

#include "spotify/connection/ap_conn.h"
#include "spotify/connection/ap_receiver.h"
#include "spotify/connection/ap_resolve.h"
#include "spotify/connection/keep_alive.h"
#include "spotify/connection/login4.h"
#include "spotify/connection/reconnect_backoff.h"
#include "spotify/connection/service_settings.h"
#include "spotify/connection/socket_manager.h"
#include "spotify/core/connection_status.h"
#include "spotify/core/timer.h"
#include "spotify/playback/report/timer_step_log.h"

namespace orvik::spotify {

// In the order in which a connection goes through them; the numbers are logged.
enum class ApConnState : uint8_t {
  AP_IDLE = 0,
  AP_RESOLVE_SEND = 2,
  AP_RESOLVE_READ,
  AP_SEND_HELLO,
  AP_AWAIT_CHALLENGE,
  AP_AWAIT_WELCOME,
  AP_LOGGED_IN,
  AP_DISPATCH,
  AP_DISPATCHED,
};

// Tried in turn for a host that comes without a port.
inline constexpr std::array<uint16_t, 3> port_numbers{4070, 443, 80};

// Where and when to connect next.
struct ApSchedule {
  ApList list;
  size_t port_index = 0;
  std::optional<ApEntry> host_override;
  uint16_t local_resolver_port = 0;
  ReconnectBackoff backoff;
  uint64_t last_attempt_ms = 0;
  int32_t reconnect_delay_ms = 0;  // After the last attempt; or kNoReconnect.
};

// The server's clock as its last ping gave it.
struct ServerTime {
  uint32_t seconds = 0;
  uint64_t received_at_ms = 0;
};

// The connection and what outlasts it from one attempt to the next. It belongs to the client's thread.
struct ApConnection {
  ApConnection();

  const ServiceSettings settings = ReadServiceSettings();
  ApSchedule schedule;

  // The integration's records; null while logged out.
  const LoginCredentials* credentials = nullptr;
  SessionRecord* session = nullptr;

  ApConnState state = ApConnState::AP_IDLE;
  ConnectionStatus status = 0;
  std::optional<ApEntry> pending_connect;  // The target, until the socket manager has taken it.
  bool ready_seen = false;
  int step_timeout_s = 0;

  SocketPtr socket;
  int32_t last_os_error = 0;
  ApReceiver receiver;
  ApPacket current_packet;
  std::array<uint8_t, 8192> send_storage;
  CircularByteBuffer send_buffer;
  ApCryptoSession crypto;
  HandshakeRandom nonce_source;

  KeepAlive keep_alive;
  std::optional<ServerTime> server_time;
  TimerStepLog timer_steps;

  uint32_t pump_count = 0;
  std::optional<uint64_t> last_hundred_ms;
  SecondTicker ticker;

  bool logged_in() const { return state >= ApConnState::AP_LOGGED_IN; }
};

// Also tells the packet sender whether it may send.
void SetState(ApConnection& ap, ApConnState state);

// Goes through as many states as it can. Returns kApWait, or a reason to disconnect.
int RunSteps(ApConnection& ap);

}  // namespace orvik::spotify
