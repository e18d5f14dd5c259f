#include "roon/raat/discovery/discovery.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

#include "roon/raat/discovery/broadcast.h"
#include "roon/raat/discovery/query_gate.h"
#include "roon/raat/status.h"
#include "utility/once_per_interval.h"

namespace orvik::roon {

struct RAAT__Discovery {
  struct Transaction {
    RC__Guid id;
    RAAT__DiscoveryCallback on_response;
    RC__Timer expiry;
  };

  RAAT__Discovery(RAAT__Log* log, uv_loop_t* loop) : log(log), loop(loop) {}

  RAAT__Log* const log;
  uv_loop_t* const loop;
  std::optional<DiscoverySockets> sockets;  // while running
  RC__List<std::shared_ptr<DiscoveryBroadcast>> broadcasts;
  RC__CallbackList<const RAAT__DiscoveryMessage&> message_callbacks;
  RC__List<Transaction> transactions;
  QueryGate queries;
  OncePerInterval refusals;
  // A forged query's answer may find no route, as often as anybody likes.
  OncePerInterval send_failures;
};

namespace {

constexpr std::chrono::milliseconds kTransactionLifetime(10'000);

void send_or_log(RAAT__Log* log, uv_udp_t* socket, Bytes packet, const RC__SocketAddress& destination,
                 const char* what) {
  DiscoverySockets::send(socket, std::move(packet), destination, [log, what](int error) {
    if (error == 0 || error == UV_ECANCELED) return;
    RAAT__LOG(log, kError, "[discovery] error sending %s: %s", what, uv_strerror(error));
  });
}

// A relay carries no transaction id, so its answers have ids of their own. Controllers put up with that.
void relay(RAAT__Discovery& discovery, RAAT__DiscoveryMessage query) {
  uv_udp_t* loopback = discovery.sockets->loopback_sender();
  if (!loopback || RAAT__discovery_message_get(query, kReplyAddressKey)) return;
  RAAT__discovery_message_set(query, kReplyAddressKey, query.source.ip());
  RAAT__discovery_message_set(query, kReplyPortKey, std::to_string(query.source.port()));
  Bytes packet;
  if (serialize_packet(query, packet) != RC__STATUS_SUCCESS) return;
  const auto group = RC__SocketAddress::from_ipv4_text(kDiscoveryGroup, kDiscoveryPort);
  send_or_log(discovery.log, loopback, std::move(packet), *group, "rebroadcast");
}

// Decided before the datagram is parsed, so that a flood costs little more than its reading. Responses and
// junk count as queries do: parsed, each would cost as much, and a malformed one a line in the log.
bool admitted(RAAT__Discovery& discovery, ByteView packet, const RC__SocketAddress& sender) {
  const auto origin =
      discovery.sockets->is_this_host(sender) ? QueryGate::Origin::kThisHost : QueryGate::Origin::kNetwork;
  switch (discovery.queries.admit(packet, sender, origin, QueryGate::Clock::now())) {
    case QueryGate::Verdict::kQuery:
      return true;
    case QueryGate::Verdict::kCopy:
      return false;
    case QueryGate::Verdict::kOverBudget:
      if (const auto held_back = discovery.refusals.Take()) {
        RAAT__LOG(
            discovery.log, kWarning,
            "[discovery] too many queries from %s, not answered (%llu more refused since the last line)",
            sender.ip().c_str(), static_cast<unsigned long long>(*held_back));
      }
      return false;
  }
  return false;
}

void receive(RAAT__Discovery& discovery, ByteView packet, const RC__SocketAddress& sender) {
  if (!admitted(discovery, packet, sender)) return;
  const auto message = parse_packet(packet, sender, discovery.log);
  if (!message) return;
  if (message->type == RAAT__DiscoveryMessage::Type::kQuery) {
    // Answers toward this host are not budgeted, so the network may not ask for one: it could aim them at any
    // local port. The endpoint's relays, which carry a sender's address, come from this host.
    if (!discovery.sockets->is_this_host(sender) && discovery.sockets->is_this_host(message->source)) return;
    relay(discovery, *message);
    discovery.message_callbacks.invoke(*message);
    return;
  }
  for (const auto& transaction : discovery.transactions) {
    if (RC__guid_equals(transaction.id, message->transaction_id)) transaction.on_response(*message);
  }
}

// A query names where its answer goes. A group or a broadcast there would turn one query into an answer to
// every host on the link, toward whoever the query chose. The kernel refuses the broadcasts of the links,
// whose addresses come and go, to a socket that has not asked for them.
bool reaches_many(const RC__SocketAddress& destination) {
  if (destination.family() == AF_INET6) {
    sockaddr_in6 ipv6;
    std::memcpy(&ipv6, destination.get(), sizeof(ipv6));
    return IN6_IS_ADDR_MULTICAST(&ipv6.sin6_addr);
  }
  if (destination.family() != AF_INET) return false;
  sockaddr_in ipv4;
  std::memcpy(&ipv4, destination.get(), sizeof(ipv4));
  const in_addr_t address = ntohl(ipv4.sin_addr.s_addr);
  return IN_MULTICAST(address) || address == INADDR_BROADCAST || address == INADDR_ANY;
}

RC__Status refuse_many(RAAT__Discovery& discovery, const RC__SocketAddress& destination) {
  RAAT__LOG(discovery.log, kDebug, "[discovery] not answering toward %s, which reaches many hosts",
            destination.ip().c_str());
  return RC__STATUS_INVALID_ARGUMENT;
}

RC__Status serialize_with_id(RAAT__DiscoveryMessage& message, Bytes& packet) {
  RAAT__discovery_message_set(message, kTransactionIdKey, RC__guid_tostring(message.transaction_id));
  return serialize_packet(message, packet);
}

void await_responses(RAAT__Discovery& discovery, const RC__Guid& id, RAAT__DiscoveryCallback on_response) {
  const auto transaction = discovery.transactions.emplace(discovery.transactions.end());
  transaction->id = id;
  transaction->on_response = std::move(on_response);
  transaction->expiry.start(discovery.loop, kTransactionLifetime,
                            [&discovery, transaction] { discovery.transactions.erase(transaction); });
}

}  // namespace

RC__Status RAAT__discovery_new(RAAT__Log* log, uv_loop_t* loop, RAAT__DiscoveryPtr& out) {
  RAAT__static_init();
  return RC__object_new<RAAT__Discovery>(out, log, loop);
}

void RAAT__discovery_delete(RAAT__Discovery* discovery) { RC__object_delete(discovery); }

RC__Status RAAT__discovery_start(RAAT__Discovery& discovery) {
  if (discovery.sockets) return RAAT__DISCOVERY_START_STATUS_ALREADY_RUNNING;
  RAAT__LOG(discovery.log, kTrace, "[discovery] starting");
  discovery.sockets.emplace(discovery.log, discovery.loop, std::bind_front(receive, std::ref(discovery)));
  if (discovery.sockets->open()) return RC__STATUS_SUCCESS;
  discovery.sockets.reset();
  return RAAT__DISCOVERY_STATUS_NETWORK_ERROR;
}

RC__Status RAAT__discovery_stop(RAAT__Discovery& discovery) {
  if (!discovery.sockets) return RAAT__DISCOVERY_STOP_STATUS_NOT_RUNNING;
  RAAT__LOG(discovery.log, kTrace, "[discovery] stopping");
  discovery.broadcasts.clear();
  discovery.sockets.reset();
  return RC__STATUS_SUCCESS;
}

RC__CallbackId RAAT__discovery_add_message_callback(RAAT__Discovery& discovery,
                                                    RAAT__DiscoveryCallback callback) {
  return discovery.message_callbacks.add(std::move(callback));
}

bool RAAT__discovery_remove_message_callback(RAAT__Discovery& discovery, RC__CallbackId id) {
  return discovery.message_callbacks.remove(id);
}

RC__Status RAAT__discovery_query(RAAT__Discovery& discovery, RAAT__DiscoveryMessage query,
                                 RAAT__DiscoveryCallback on_response) {
  Bytes packet;
  if (const RC__Status status = serialize_with_id(query, packet)) return status;
  if (packet.size() >= RAAT__DISCOVERY_PACKET_MAX_SIZE) return RAAT__DISCOVERY_STATUS_PACKET_TOO_LARGE;
  if (!discovery.sockets) return RAAT__DISCOVERY_STATUS_NETWORK_ERROR;
  auto destinations = DiscoveryBroadcast::list_destinations(discovery.log);
  if (!destinations) return RC__STATUS_UNEXPECTED_ERROR;

  const auto broadcast = discovery.broadcasts.insert(
      discovery.broadcasts.end(),
      std::make_shared<DiscoveryBroadcast>(discovery.log, *discovery.sockets, std::move(packet),
                                           std::move(*destinations)));
  (*broadcast)->start([&discovery, broadcast] { discovery.broadcasts.erase(broadcast); });
  if (on_response) await_responses(discovery, query.transaction_id, std::move(on_response));
  return RC__STATUS_SUCCESS;
}

RC__Status RAAT__discovery_broadcast(RAAT__Discovery& discovery, RAAT__DiscoveryMessage query) {
  return RAAT__discovery_query(discovery, std::move(query), nullptr);
}

RC__Status RAAT__discovery_respond(RAAT__Discovery& discovery, RAAT__DiscoveryMessage response) {
  response.type = RAAT__DiscoveryMessage::Type::kResponse;
  Bytes packet;
  if (const RC__Status status = serialize_with_id(response, packet)) return status;
  if (!discovery.sockets) return RAAT__DISCOVERY_STATUS_NETWORK_ERROR;
  if (reaches_many(response.destination)) return refuse_many(discovery, response.destination);
  // An answer toward this host reaches nobody else; a query from the network that asks for one was charged.
  if (!discovery.sockets->is_this_host(response.destination) &&
      !discovery.queries.may_answer(response.destination, QueryGate::Clock::now())) {
    if (const auto held_back = discovery.refusals.Take()) {
      RAAT__LOG(discovery.log, kWarning,
                "[discovery] too many answers toward %s, not sent (%llu more refused since the last line)",
                response.destination.ip().c_str(), static_cast<unsigned long long>(*held_back));
    }
    return RC__STATUS_CANCELED;
  }
  const int error = DiscoverySockets::send_alone(packet, response.destination);
  if (error == UV_EACCES) return refuse_many(discovery, response.destination);
  if (error != 0 && discovery.send_failures.Take())
    RAAT__LOG(discovery.log, kError, "[discovery] error sending response: %s", uv_strerror(error));
  return RC__STATUS_SUCCESS;
}

}  // namespace orvik::roon
