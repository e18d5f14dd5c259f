// One function for each state of the connection. Each returns 0 when it has moved to another state, kApWait,
// or a reason to disconnect.

#include "spotify/connection/ap_channel.h"
#include "spotify/connection/ap_connection.h"
#include "spotify/connection/ap_send.h"
#include "spotify/connection/hermes.h"
#include "spotify/connection/pb_wire.h"
#include "spotify/core/log.h"
#include "spotify/playback/device/device_config.h"

namespace orvik::spotify {
namespace {

using enum ApConnState;

constexpr int kStepTimeoutSeconds = 5;
constexpr int kResolveTimeoutSeconds = 2;
constexpr uint16_t kResolverPort = 80;
constexpr size_t kMaxHandshakeReplySize = 16383;

// The next host to connect to, how the log names it, and what to do once connected.
struct Target {
  const char* label;
  ApEntry entry;
  ApConnState first_state;
};

int Enter(ApConnection& ap, ApConnState state, int timeout_s) {
  ap.step_timeout_s = timeout_s;
  SetState(ap, state);
  return 0;
}

Target ChooseTarget(ApSchedule& schedule, const ServiceSettings& settings) {
  if (schedule.host_override) return {"overridden", *schedule.host_override, AP_SEND_HELLO};
  if (apresolve_is_due(schedule.list)) {
    apresolve_begin(schedule.list);
    if (schedule.local_resolver_port != 0) {
      return {"local apresolve", {"localhost", schedule.local_resolver_port}, AP_RESOLVE_SEND};
    }
    return {"apresolve", {settings.resolver_host, kResolverPort}, AP_RESOLVE_SEND};
  }
  if (const ApEntry* entry = apresolve_current(schedule.list)) return {"list", *entry, AP_SEND_HELLO};
  return {"fallback", {settings.fallback_host}, AP_SEND_HELLO};
}

bool MayAttempt(const ApConnection& ap) {
  const int32_t delay_ms = ap.schedule.reconnect_delay_ms;
  if (delay_ms == kNoReconnect || !ap.credentials || !ap.session) return false;
  if (ap.credentials->user_name.empty() && ap.credentials->type != kCredentialAccessToken) return false;
  return delay_ms == 0 || core_now_ms() - ap.schedule.last_attempt_ms > static_cast<uint64_t>(delay_ms);
}

int StartAttempt(ApConnection& ap) {
  if (!MayAttempt(ap)) return kApWait;
  ap.receiver.Clear();
  cbuf_clear(ap.send_buffer);
  ap.ready_seen = false;

  Target target = ChooseTarget(ap.schedule, ap.settings);
  SP_LOG(kLogDebug, "Connecting (%s) %s:%d timeout: %d sec", target.label, target.entry.host.c_str(),
         target.entry.port, kStepTimeoutSeconds);
  if (target.entry.port == 0) target.entry.port = port_numbers[ap.schedule.port_index];
  ap.pending_connect = std::move(target.entry);
  return Enter(ap, target.first_state, kStepTimeoutSeconds);
}

int Connect(ApConnection& ap) {
  const int result = sockmgr_connect(ap.pending_connect->host, ap.pending_connect->port, ap.socket);
  if (result == kSpApiTryAgain) return kApWait;
  ap.schedule.last_attempt_ms = core_now_ms();
  ap.pending_connect.reset();
  return result == 0 ? 0 : kErrConnect;
}

int SendResolverRequest(ApConnection& ap) {
  if (!sockmgr_is_writable(ap.socket.get())) return kApWait;
  SP_LOG(kLogDebug, "Writing apresolve request");
  cbuf_write(ap.send_buffer, AsBytes(apresolve_request(ap.settings.resolver_host, core_now_ms())));
  return Enter(ap, AP_RESOLVE_READ, kResolveTimeoutSeconds);
}

// The reply ends where the connection does. Whatever it was, the next attempt follows at once.
int ReadResolverReply(ApConnection& ap) {
  const int result = ap.receiver.Fill(ApReceiver::kCapacity);
  if (result == kApWait) return kApWait;
  if (result == kErrPeerClosed) {
    apresolve_parse_reply(AsText(ap.receiver.buffered()), ap.settings.domain_suffix,
                          ap.schedule.list.entries);
  }
  ap.socket.reset();
  ap.schedule.last_attempt_ms -= ap.schedule.reconnect_delay_ms;
  SetState(ap, AP_IDLE);
  return 0;
}

int SendHello(ApConnection& ap) {
  if (!sockmgr_is_writable(ap.socket.get())) return kApWait;
  SP_LOG(kLogDebug, "Sending Hello message to AP");
  if (login4_client_hello(ap.nonce_source, ap.crypto, ap.send_buffer) != 0) return kErrFailed;
  return Enter(ap, AP_AWAIT_CHALLENGE, kStepTimeoutSeconds);
}

// A token or password is used once; from the first welcome on, the reusable credential is.
LoginIdentity IdentityFor(const LoginCredentials& credentials, const SessionRecord& session) {
  const bool reuse = !session.credential.empty();
  return {.user_name = reuse ? session.user_name : credentials.user_name,
          .credential_type = reuse ? session.credential_type : credentials.type,
          .credential = reuse ? session.credential : credentials.data,
          .client_id = devcfg_client_id(),
          .device_id = devcfg_device_id(),
          .platform = devcfg_platform_string()};
}

int AwaitChallenge(ApConnection& ap) {
  if (const int result = ap.receiver.Fill(kHandshakeSizeField); result != 0) return result;
  const uint32_t size = util_read_be32(ap.receiver.buffered().data());
  if (size < kHandshakeSizeField || size > kMaxHandshakeReplySize) return kErrProtocol;
  if (const int result = ap.receiver.Fill(size); result != 0) return result;
  const ByteView reply = ap.receiver.Consume(size);
  if (login4_check_server_reply(reply, ap.settings.signature_modulus, ap.crypto, ap.send_buffer) != 0) {
    return kErrFailed;
  }

  const LoginIdentity identity = IdentityFor(*ap.credentials, *ap.session);
  SP_LOG(kLogDebug, "logging in, type %d sz %zu user %.*s", identity.credential_type,
         identity.credential.size(), SP_TEXT_ARGS(identity.user_name));
  if (login4_client_response(ap.crypto, identity, ap.send_buffer) != 0) return kErrFailed;
  return Enter(ap, AP_AWAIT_WELCOME, kStepTimeoutSeconds);
}

int ReadCurrentPacket(ApConnection& ap) {
  const int result = ap.receiver.apconn_read_packet(ap.crypto.receive, ap.current_packet);
  if (result < 0 && result != kErrBadMac && !ap.receiver.inside_packet()) {
    SP_LOG(kLogError, "Failed reading TLV header %d %zu/7 oserr %d", result, ap.receiver.buffered().size(),
           ap.last_os_error);
  }
  return result;
}

int AwaitWelcome(ApConnection& ap) {
  if (const int result = ReadCurrentPacket(ap); result != 0) return result;
  const ApPacket& packet = ap.current_packet;
  if (packet.type == PKT_AUTH_FAILURE) return AuthFailureReason(packet.payload);
  if (packet.type != PKT_AP_WELCOME) return kErrProtocol;
  if (!apwelcome_decode(packet.payload, *ap.session)) {
    SP_LOG(kLogError, "Failed to decode ApWelcome: %s", pb_last_error());
    SP_ASSERT_FAILED("ApWelcome failed");
  }
  SetState(ap, AP_LOGGED_IN);
  return 0;
}

int ReadPacket(ApConnection& ap) {
  const int result = ReadCurrentPacket(ap);
  if (result == 0) SetState(ap, AP_DISPATCH);
  return result;
}

void OnReady(ApConnection& ap) {
  if (std::exchange(ap.ready_seen, true)) return;
  core_raise_event(CoreEventKind::AP_CONNECTED);
  ap.keep_alive.StopWaiting();
  connstat_set_connected(ap.status, true);
  connstat_set_error(ap.status, 0);
  core_raise_event(CoreEventKind::CONNECTION_STATE_CHANGED, ap.status);
}

// Returns the handler's result.
int HandlePacket(ApConnection& ap, const ApPacket& packet) {
  switch (packet.type) {
    case PKT_PING:
      if (packet.payload.size() >= sizeof(uint32_t)) {
        ap.server_time = ServerTime{util_read_be32(packet.payload.data()), core_now_ms()};
      }
      return 0;
    case PKT_CHANNEL_DATA:
      return apchan_on_data(packet.payload);
    case PKT_CHANNEL_ERROR:
      return apchan_on_error(packet.payload);
    case PKT_SERVER_DISCONNECT:
      apresolve_reset(ap.schedule.list);
      return kErrServerDisconnect;
    case PKT_KEEP_ALIVE_ACK:
      ap.keep_alive.StopWaiting();
      return 0;
    case PKT_PRODUCT_STATE:
      core_raise_event(CoreEventKind::NEW_PRODUCT_STATE);
      return 0;
    case PKT_AP_READY:
      OnReady(ap);
      return 0;
    case PKT_HERMES_REQUEST:
    case PKT_HERMES_SUB:
    case PKT_HERMES_UNSUB:
    case PKT_HERMES_REPLY:
      hermes_receive(packet.payload);
      return 0;
    case PKT_HERMES_PUSH:
      return hermes_push(packet.payload);
    default:
      return 0;
  }
}

int Dispatch(ApConnection& ap) {
  const int result = HandlePacket(ap, ap.current_packet);
  if (result < 0 && result != kStopReading) return result;
  SetState(ap, AP_DISPATCHED);
  return result == kStopReading ? kApWait : 0;
}

int Step(ApConnection& ap) {
  if (ap.pending_connect) return Connect(ap);
  switch (ap.state) {
    case AP_IDLE:
      return StartAttempt(ap);
    case AP_RESOLVE_SEND:
      return SendResolverRequest(ap);
    case AP_RESOLVE_READ:
      return ReadResolverReply(ap);
    case AP_SEND_HELLO:
      return SendHello(ap);
    case AP_AWAIT_CHALLENGE:
      return AwaitChallenge(ap);
    case AP_AWAIT_WELCOME:
      return AwaitWelcome(ap);
    case AP_LOGGED_IN:
      return ReadPacket(ap);
    case AP_DISPATCH:
      return Dispatch(ap);
    case AP_DISPATCHED:
      SetState(ap, AP_LOGGED_IN);
      return 0;
  }
  return kErrProtocol;
}

}  // namespace

void SetState(ApConnection& ap, ApConnState state) {
  const bool was_logged_in = ap.logged_in();
  ap.state = state;
  if (ap.logged_in() != was_logged_in) apsend_set_authenticated(ap.logged_in());
}

int RunSteps(ApConnection& ap) {
  int result = 0;
  while (result == 0) result = Step(ap);
  return result;
}

}  // namespace orvik::spotify
