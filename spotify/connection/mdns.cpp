#include "spotify/connection/mdns.h"

#include <optional>

#include "spotify/connection/mdns_answer_budget.h"
#include "spotify/connection/mdns_message.h"
#include "spotify/connection/socket_manager.h"
#include "spotify/core/connection_status.h"
#include "spotify/core/log.h"
#include "spotify/core/posix_address.h"
#include "spotify/core/timer.h"
#include "utility/once_per_interval.h"

namespace orvik::spotify {
namespace {

constexpr SpSocketAddress kGroup{.address = {224, 0, 0, 251}, .port = 5353};
constexpr uint32_t kTtlSeconds = 60;
constexpr uint32_t kWithdrawn = 0;
constexpr size_t kMaxNameLength = 31;
constexpr int kAnnouncementsInARow = 2;
// Datagrams read in one pump turn. The pump is shared with the music and the ZeroConf end point, so a flood
// must cost only the responder: what waits beyond this is left to the kernel, which drops it when its buffer
// is full.
constexpr int kMaxDatagramsPerPump = 16;

// The socket, and the schedule of announcements. It is silent while the TTL is kWithdrawn.
struct MdnsResponder {
  MdnsService service;
  SocketPtr socket;
  std::array<SpSocketAddress, 8> interfaces;
  size_t interface_count = 0;
  int announcements_left = 0;
  uint32_t seconds_until_announcing = 1;
  MdnsAnswerBudget budget;
  OncePerInterval held_back_log;  // A flooder can hold answers back as often as it likes.
  std::array<uint8_t, 1256> buffer;
};

// The module's record.
struct MdnsModule {
  ConnectionStatus status = 0;
  bool paused = false;
  MdnsService service{.ttl_s = kTtlSeconds};  // As far as the events have told it.
  SecondTicker ticker;
  std::optional<MdnsResponder> responder;
};

void ReadInterfaces(MdnsResponder& responder) {
  responder.interface_count = sockmgr_local_addresses(responder.interfaces);
}

void OpenSocket(MdnsResponder& responder) {
  responder.socket.reset();
  responder.socket = sockmgr_udp(kGroup, kGroup.port);
  ReadInterfaces(responder);
}

// Each interface's packet carries that interface's address. Without a querier they go to the group.
void Send(MdnsResponder& responder, const MdnsResponse& response, const SpNativeAddress* querier = nullptr) {
  if (!responder.socket) return;
  for (const SpSocketAddress& address : std::span(responder.interfaces).first(responder.interface_count)) {
    const ByteView packet = WriteMdnsResponse(response, responder.service, address, responder.buffer);
    sockmgr_set_multicast_interface(*responder.socket, address);
    sockmgr_write_to(*responder.socket, packet, querier ? querier : sockmgr_address(kGroup));
  }
}

void mdns_announce(MdnsResponder& responder) { Send(responder, MdnsAnnouncement()); }

void mdns_set_ttl_and_announce(MdnsResponder& responder, uint32_t ttl_s) {
  responder.service.ttl_s = ttl_s;
  // A new address is the usual reason for the reconnect that leads here.
  if (ttl_s != kWithdrawn) ReadInterfaces(responder);
  mdns_announce(responder);
}

// The next pair comes when four fifths of the records' life have passed.
void BeginAnnouncements(MdnsResponder& responder) {
  ReadInterfaces(responder);
  responder.announcements_left = kAnnouncementsInARow;
  responder.seconds_until_announcing = responder.service.ttl_s * 4 / 5;
}

void mdns_set_port(MdnsResponder& responder, uint16_t port) {
  OpenSocket(responder);
  responder.service.port = port;
  BeginAnnouncements(responder);
}

void OnTick(MdnsResponder& responder) {
  if (responder.seconds_until_announcing == 0) {
    BeginAnnouncements(responder);
  } else {
    --responder.seconds_until_announcing;
  }
  if (responder.announcements_left > 0) {
    mdns_announce(responder);
    --responder.announcements_left;
  }
}

void Answer(MdnsResponder& responder, const MdnsResponse& response, const SpNativeAddress* sender) {
  const uint64_t now = core_now_ms();
  const std::optional<SpSocketAddress> asker = sender ? FromNative(*sender->get()) : std::nullopt;
  if (response.unicast && !asker) return;
  if (response.unicast ? responder.budget.TakeUnicastAnswer(*asker, now)
                       : responder.budget.TakeGroupAnswer(response, now)) {
    return Send(responder, response, response.unicast ? sender : nullptr);
  }
  const auto unlogged = responder.held_back_log.Take();
  if (!unlogged) return;
  const std::string from = asker ? AddressText(*asker) : "?";
  const auto more = static_cast<unsigned long long>(*unlogged);
  if (response.unicast) {
    SP_LOG_TO(trace_obj_zc, kLogWarning,
              "mDNS query from %s not answered, it asks too often (%llu more unlogged)", from.c_str(), more);
  } else {
    SP_LOG_TO(
        trace_obj_zc, kLogInfo,
        "mDNS query from %s answered when the second is up, the group had its answer less than a second "
        "ago (%llu more unlogged)",
        from.c_str(), more);
  }
}

void AnswerHeldBack(MdnsResponder& responder) {
  const MdnsRecords due = responder.budget.TakeHeldBackGroupAnswers(core_now_ms());
  if (!due.empty()) Send(responder, MdnsResponseFor(due));
}

void mdns_respond(MdnsResponder& responder, bool tick) {
  if (responder.service.ttl_s == kWithdrawn) return;
  if (!responder.socket) return OpenSocket(responder);
  if (tick) OnTick(responder);
  AnswerHeldBack(responder);
  for (int read = 0; read < kMaxDatagramsPerPump && sockmgr_is_readable(responder.socket.get()); ++read) {
    const SpNativeAddress* sender = nullptr;
    const int size = sockmgr_read_from(*responder.socket, responder.buffer, &sender);
    if (size <= 0) return;
    const MdnsResponse response =
        AnswerMdnsQuery(ByteView(responder.buffer).first(size), responder.service.name);
    if (!response.answers.empty()) Answer(responder, response, sender);
  }
}

// Does nothing until the service is fully known.
void mdns_initialize(MdnsModule& mdns) {
  if (mdns.paused || mdns.service.name.empty() || mdns.service.cpath.empty() || mdns.service.port == 0)
    return;
  mdns.responder.emplace().service = mdns.service;
  OpenSocket(*mdns.responder);
  if (!mdns.responder->socket) mdns.responder.reset();
  SP_LOG_TO(trace_obj_zc, kLogDebug, "mdns_initialize() = %p",
            static_cast<void*>(mdns.responder ? &*mdns.responder : nullptr));
}

void mdns_stop(MdnsModule& mdns) { mdns.responder.reset(); }

int mdns_module_pump(MdnsModule& mdns) {
  const bool tick = mdns.ticker.Due(core_now_ms());
  if (tick && !mdns.responder) mdns_initialize(mdns);
  if (mdns.responder) mdns_respond(*mdns.responder, tick);
  return 0;
}

void Announce(MdnsModule& mdns, uint32_t ttl_s) {
  if (mdns.responder) mdns_set_ttl_and_announce(*mdns.responder, ttl_s);
}

void mdns_module_on_event(MdnsModule& mdns, const CoreEvent& event) {
  using enum CoreEventKind;
  const auto has_network = [&mdns] { return connstat_has_connectivity(connstat_connectivity(mdns.status)); };
  switch (event.kind) {
    case HOSTNAME:
      mdns.service.name = event.get<std::string>().substr(0, kMaxNameLength);
      break;
    case MDNS_START:
      mdns.service.cpath = event.get<std::string>();
      mdns.service.port = static_cast<uint16_t>(event.value);
      mdns_initialize(mdns);
      break;
    case WEBSERVER_UPDATED:
      mdns.service.port = static_cast<uint16_t>(event.value);
      if (mdns.responder) mdns_set_port(*mdns.responder, mdns.service.port);
      break;
    case MDNS_PAUSE:
    case CORE_SHUTDOWN:
      mdns.paused = true;
      Announce(mdns, kWithdrawn);
      break;
    case MDNS_RESUME:
      mdns.paused = false;
      if (has_network()) Announce(mdns, kTtlSeconds);
      break;
    case CONNECTION_STATE_CHANGED:
      mdns.status = static_cast<ConnectionStatus>(event.value);
      if (!has_network() || !mdns.paused) Announce(mdns, has_network() ? kTtlSeconds : kWithdrawn);
      break;
    default:
      break;
  }
}

}  // namespace

int mdns_module_init(CoreModule& module) {
  SP_LOG_TO(trace_obj_zc, kLogDebug, "Request memory block of %zu KiB for mDNS module",
            sizeof(MdnsModule) / 1024);
  auto* mdns = core_new<MdnsModule>();
  if (!mdns) return kErrNoMemory;
  module.pump = [mdns] { return mdns_module_pump(*mdns); };
  module.on_event = [mdns](const CoreEvent& event) { mdns_module_on_event(*mdns, event); };
  return 0;
}

int mdns_module_shutdown(CoreModule&) {
  mdns_stop(*core_find<MdnsModule>());
  return 0;
}

}  // namespace orvik::spotify
