#include "spotify/connection/ap_conn.h"

#include <cinttypes>

#include "spotify/connection/ap_channel.h"
#include "spotify/connection/ap_connection.h"
#include "spotify/connection/ap_send.h"
#include "spotify/connection/hermes.h"
#include "spotify/core/log.h"
#include "spotify/core/util_math.h"
#include "spotify/playback/device/device_config.h"
#include "spotify/playback/protocol/stop_kind.h"

namespace orvik::spotify {
namespace {

using enum ApConnState;
using enum CoreEventKind;

constexpr uint32_t kFirstBackoffMs = 500;
constexpr uint32_t kMaxBackoffMs = 300000;
constexpr uint32_t kPumpsPerClockReading = 5;
constexpr uint32_t kPumpsPerSpeedCheck = 100;
constexpr uint64_t kSlowHundredPumpsMs = 1500;
constexpr size_t kSeedSize = 96;

int ReadSocket(ApConnection& ap, MutableByteView buffer) {
  if (!sockmgr_is_readable(ap.socket.get())) return 0;
  const int result = sockmgr_read(*ap.socket, buffer);
  if (result == kSocketReadError) ap.last_os_error = sockmgr_os_error(*ap.socket);
  return result;
}

void AnnounceStatus(const ApConnection& ap) { core_raise_event(CONNECTION_STATE_CHANGED, ap.status); }

void ConnectAtOnce(ApSchedule& schedule) {
  backoff_reset(schedule.backoff);
  schedule.reconnect_delay_ms = 0;
}

void ScheduleReconnect(ApSchedule& schedule, ApConnState old_state, int reason) {
  if (old_state == AP_LOGGED_IN) {
    ConnectAtOnce(schedule);
    reason == kErrKeepAlive ? apresolve_advance(schedule.list) : apresolve_keep(schedule.list);
  } else if (old_state > AP_RESOLVE_READ) {
    schedule.port_index = (schedule.port_index + 1) % port_numbers.size();
    schedule.reconnect_delay_ms = static_cast<int32_t>(backoff_next(schedule.backoff));
    apresolve_advance(schedule.list);
  }
}

void apconn_disconnect(ApConnection& ap, int reason) {
  const ApConnState old_state = ap.state;
  SP_LOG(kLogDebug, "Disconnect reason %d at state: %u", reason, static_cast<unsigned>(old_state));
  ap.socket.reset();
  SetState(ap, AP_IDLE);
  ap.pending_connect.reset();
  ap.keep_alive.StopWaiting();

  const bool permanent = util_error_is_permanent(reason);
  ScheduleReconnect(ap.schedule, old_state, reason);
  if (permanent) ap.schedule.reconnect_delay_ms = kNoReconnect;
  if (old_state == AP_IDLE) return;

  if (permanent) SP_LOG(kLogError, "Permanent connection error: %d", reason);
  connstat_set_connected(ap.status, false);
  if (old_state != AP_LOGGED_IN) connstat_set_error(ap.status, kErrNotConnected);
  AnnounceStatus(ap);
  core_raise_event(old_state == AP_LOGGED_IN ? AP_DISCONNECTED : AP_CONNECT_ERROR, reason);
  if (permanent && old_state > AP_RESOLVE_READ && reason != kErrConnectivityLost) {
    core_raise_event(STOP, kStopAfterErrors);
  }
}

void apconn_flush_send(ApConnection& ap) {
  while (cbuf_used(ap.send_buffer) > 0 && sockmgr_is_writable(ap.socket.get())) {
    const int written = sockmgr_write(*ap.socket, cbuf_read_span(ap.send_buffer));
    if (written == 0) return;
    if (written < 0) {
      ap.last_os_error = sockmgr_os_error(*ap.socket);
      return apconn_disconnect(ap, kErrWrite);
    }
    cbuf_consume(ap.send_buffer, written);
  }
}

// Ends the connection on the client's own wish, so without events.
void CloseQuietly(ApConnection& ap) {
  apconn_flush_send(ap);
  SetState(ap, AP_IDLE);
  apconn_disconnect(ap, kErrLoginReplaced);
}

void apconn_keepalive_if_due(ApConnection& ap) {
  constexpr uint8_t kPayload[4] = {};
  if (ap.keep_alive.TakeIfDue(core_now_ms())) apsend_single(PKT_KEEP_ALIVE, kPayload);
}

void CheckPumpSpeed(ApConnection& ap) {
  const uint64_t now_ms = core_now_ms();
  const uint64_t elapsed_ms = now_ms - std::exchange(ap.last_hundred_ms, now_ms).value_or(now_ms);
  if (elapsed_ms > kSlowHundredPumpsMs) {
    SP_LOG(kLogWarning, "SpPumpEvents() is called too slowly: %" PRIu64 " ms for 100 calls", elapsed_ms);
  }
}

// Returns a reason to disconnect, or 0.
int Advance(ApConnection& ap) {
  if (const int os_error = ap.socket ? sockmgr_os_error(*ap.socket) : 0; os_error != 0) {
    ap.last_os_error = os_error;
    SP_LOG(kLogError, "ap os error code: %d", os_error);
    return kErrSocket;
  }
  if (++ap.pump_count % kPumpsPerSpeedCheck == 0) CheckPumpSpeed(ap);

  const bool reads_clock = ap.pump_count % kPumpsPerClockReading == 0;
  const bool tick = reads_clock && ap.ticker.Due(core_now_ms());
  if (reads_clock && ap.keep_alive.HasExpired(core_now_ms())) {
    SP_LOG(kLogError, "Too long without response from server");
    return kErrKeepAlive;
  }

  if (const int result = RunSteps(ap); result < 0) return result;
  if (!tick || ap.state == AP_IDLE) return 0;
  if (!ap.logged_in()) return --ap.step_timeout_s > 0 ? 0 : kErrTimeout;
  apconn_keepalive_if_due(ap);
  hermes_tick();
  return 0;
}

int apconn_pump(ApConnection& ap) {
  if (const int reason = Advance(ap); reason != 0) apconn_disconnect(ap, reason);
  apconn_flush_send(ap);
  return 0;
}

void SetCredentials(ApConnection& ap, const LoginCredentials* credentials) {
  ap.credentials = credentials;
  ap.timer_steps.set_login_id(credentials ? credentials->login_id.view() : "");
}

void OnLogin(ApConnection& ap, const LoginCredentials* credentials) {
  // An earlier user may have been welcomed without ever completing the login, so that no logout has come
  // between. Neither that user's connection nor the reusable credential may serve the new one.
  if (ap.logged_in()) {
    apconn_disconnect(ap, kErrLoginReplaced);
  } else if (ap.state >= AP_AWAIT_CHALLENGE) {
    CloseQuietly(ap);
  }
  if (ap.session) *ap.session = {};
  ConnectAtOnce(ap.schedule);
  SetCredentials(ap, credentials);
}

void OnLoggingOut(ApConnection& ap) {
  SetCredentials(ap, nullptr);
  ap.session = nullptr;
  // After a completed login the client is about to be re-created. After any other it lives on, and the
  // modules must learn that the connection has gone, or the next one would not look new to them.
  if (ap.logged_in() && !apsend_is_connected()) apconn_disconnect(ap, kErrLoginReplaced);
  CloseQuietly(ap);
  ap.schedule.reconnect_delay_ms = kNoReconnect;
  core_raise_event(LOGGED_OUT);
}

void OnConnectivity(ApConnection& ap, uint32_t connectivity) {
  const ConnectionStatus before = ap.status;
  connstat_set_connectivity(ap.status, connectivity);
  if (connstat_connectivity_lost(before, ap.status)) {
    apconn_disconnect(ap, kErrConnectivityLost);
    SP_LOG(kLogDebug, "Lost network connectivity, disconnecting");
  } else if (connstat_connectivity_gained(before, ap.status)) {
    ConnectAtOnce(ap.schedule);
    SP_LOG(kLogDebug, "Regained network connectivity, reconnecting");
  }
  AnnounceStatus(ap);
}

void SeedNonceSource(ApConnection& ap) {
  uint8_t seed[kSeedSize] = {};
  crypto_random_bytes(seed);
  SeedHandshakeRandom(ap.nonce_source, AsBytes(devcfg_device_id()));
  SeedHandshakeRandom(ap.nonce_source, seed);
}

void apconn_on_event(ApConnection& ap, const CoreEvent& event) {
  const auto number = static_cast<int32_t>(event.value);
  switch (event.kind) {
    case AP_CONNECT_ERROR:
    case AP_DISCONNECTED:
      apchan_fail_all(number);
      return hermes_fail_all(number);
    case AP_LOGIN:
      return OnLogin(ap, event.get<const LoginCredentials*>());
    case AP_LOGIN_OFFLINE:
      return SetCredentials(ap, event.get<const LoginCredentials*>());
    case AP_SET_LOGGER:
      return apsend_set_logger(event.get<ApLogSender>());
    case AP_SET_SESSION:
      ap.session = event.get<SessionRecord*>();
      return;
    case CORE_SHUTDOWN:
      SetCredentials(ap, nullptr);
      return CloseQuietly(ap);
    case INIT_DONE:
      return SeedNonceSource(ap);
    case ACCESS_POINT_HOST:
      ap.schedule.host_override = ApEntry{event.get<std::string>(), static_cast<uint16_t>(number)};
      return;
    case LOCAL_APRESOLVE:
      ap.schedule.host_override.reset();
      ap.schedule.local_resolver_port = static_cast<uint16_t>(number);
      return;
    case LOCAL_AP_PING_TIMEOUT:
      return ap.keep_alive.set_interval_ms(event.value * 1000);
    case PREFETCH_LOG:
      apsend_log(event.get<std::string>(), "Prefetch");
      return;
    case CAPABILITIES_LOG:
      apsend_log(event.get<std::string>(), "Capabilities");
      return;
    case PLAYBACK_ERROR_LOG:
      apsend_log(event.get<std::string>(), "PlaybackErrorLog");
      return;
    case LOGGING_OUT:
      return OnLoggingOut(ap);
    case LOGGED_IN:
      apsend_set_logged_in(true);
      return ap.timer_steps.OnLoggedIn();
    case LOGGED_OUT:
      apsend_set_logged_in(false);
      return ap.timer_steps.OnLoggedOut();
    case CONNECTIVITY:
      return OnConnectivity(ap, number);
    case DBG_DISCONNECT:
      apconn_disconnect(ap, kErrKeepAlive);
      ap.schedule.last_attempt_ms = core_now_ms();
      ap.schedule.reconnect_delay_ms = number;
      return;
    default:
      return;
  }
}

}  // namespace

ApConnection::ApConnection()
    : receiver([this](MutableByteView buffer) { return ReadSocket(*this, buffer); }) {
  cbuf_init(send_buffer, send_storage);
  connstat_set_connectivity(status, 1);
  backoff_init(schedule.backoff, kFirstBackoffMs, kMaxBackoffMs);
}

int apconn_init(CoreModule& module) {
  auto* ap = core_new<ApConnection>();
  if (!ap) return kErrNoMemory;
  const HermesLink link{.server_time_ms = [ap] { return apconn_server_time_ms(ap); },
                        .pump_count = [ap] { return ap->pump_count; },
                        .keepalive_if_due = [ap] { apconn_keepalive_if_due(*ap); }};
  if (hermes_init(link) != 0 || apsend_init(ap->send_buffer, ap->crypto.send) != 0) return kErrNoMemory;

  module.pump = [ap] { return apconn_pump(*ap); };
  module.on_event = [ap](const CoreEvent& event) { apconn_on_event(*ap, event); };
  const TimerStepCallback log_step = [ap](std::string_view name, bool is_first, bool is_last,
                                          std::string_view login_id) {
    ap->timer_steps.apconn_timerstep_log(name, is_first, is_last, login_id);
  };
  core_raise_event(AP_CREATED, ap, 0);
  core_raise_event(TIMER_STEP_LOG_CALLBACK, log_step, 0);
  return 0;
}

uint64_t apconn_server_time_ms(const ApConnection* ap) {
  if (!ap || !ap->server_time) return 0;
  return uint64_t{ap->server_time->seconds} * 1000 + (core_now_ms() - ap->server_time->received_at_ms);
}

int32_t apconn_reconnect_delay_s(const ApConnection& ap) {
  if (ap.socket) return 0;
  if (ap.schedule.reconnect_delay_ms == kNoReconnect) return kNoReconnect;
  const auto elapsed_ms = static_cast<int64_t>(core_now_ms() - ap.schedule.last_attempt_ms);
  return static_cast<int32_t>((std::max<int64_t>(ap.schedule.reconnect_delay_ms - elapsed_ms, 0) + 999) /
                              1000);
}

int32_t apconn_os_error(const ApConnection& ap) { return ap.last_os_error; }

}  // namespace orvik::spotify
