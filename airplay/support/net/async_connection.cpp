#include "airplay/support/net/async_connection.h"

#include <net/if.h>

#include <functional>
#include <future>
#include <list>
#include <utility>

#include "airplay/support/http/url.h"
#include "airplay/support/net/resolver.h"
#include "airplay/support/text/cursor.h"
#include "utility/dns_sd.h"
#include "utility/text.h"

namespace airplay {

constinit LogCategory gLogCategory_AsyncConnection{"AsyncConnection", "AsyncConnection"};

namespace {

namespace dns_sd = orvik::dns_sd;

// One candidate on its way from a name to a socket. Each step hands a copy to the next.
struct Candidate {
  AsyncConnectedInfo info;
  uint32_t interfaceIndex = 0;
  int port = 0;  // Negative to override the address's own.
};

// Reads "name%interface:port".
OSStatus ParseName(std::string_view text, Candidate& candidate) {
  constexpr size_t kMaxNameLength = 1008;
  candidate.info.destination = TakeUntil(text, "%:");
  if (TakeChar(text, '%')) {
    const std::string interface(TakeUntil(text, ":"));
    if (interface.size() > size_t{IF_NAMESIZE} - text.empty()) return kMalformedErr;
    const uint32_t named = if_nametoindex(interface.c_str());
    const auto index = named != 0 ? named : orvik::ParseInteger<uint32_t>(interface);
    if (!index) return kMalformedErr;
    candidate.interfaceIndex = *index;
  }
  if (TakeChar(text, ':')) {
    const auto port = orvik::ParseInteger<uint16_t>(text);
    if (!port) return kMalformedErr;
    if (candidate.port >= 0) candidate.port = *port;
  }
  return candidate.info.destination.size() > kMaxNameLength ? kSizeErr : kNoErr;
}

bool IsMulticastDNSName(std::string_view name) {
  return strnicmp_suffix(name, ".local") == 0 || strnicmp_suffix(name, ".local.") == 0;
}
double SecondsSince(uint64_t start) { return UpTicksToSecondsF(UpTicks() - start); }

}  // namespace

// Races the candidates. Lives on the handler queue, and keeps itself alive until it has completed.
class AsyncConnection : public std::enable_shared_from_this<AsyncConnection> {
 public:
  explicit AsyncConnection(AsyncConnectionParams params)
      : params_(std::move(params)),
        log_(params_.logCategory ? *params_.logCategory : gLogCategory_AsyncConnection) {}

  SerialQueue& queue() const { return *params_.handlerQueue; }

  void Start() {
    self_ = shared_from_this();
    for (std::string_view rest = params_.destination; !rest.empty() && self_;) {
      const std::string_view piece = TakeField(rest, '\x1E');
      if (const OSStatus status = piece.empty() ? kNoErr : StartPiece(piece)) return Complete({}, status);
    }
    if (operations_.empty()) return Complete({}, lastError_);
    if (params_.timeoutNanos == 0 || params_.timeoutNanos == kUpTicksForever) return;
    timer_ = queue().After(std::chrono::nanoseconds(params_.timeoutNanos), [this] {
      AP_LOG(log_, kLogLevelInfo, "### Connect to %s timed out\n", params_.destination);
      Complete({}, kTimeoutErr);
    });
  }

  void Complete(orvik::UniqueFd sock, OSStatus status) {
    if (!self_) return;
    timer_.Cancel();
    operations_.clear();
    queue().Async([self = std::move(self_)] {});  // Callers further up the stack still use this object.
    if (const auto handler = std::exchange(params_.handlerFunc, nullptr)) handler(std::move(sock), status);
  }

 private:
  // A look-up, a delay or a connect in progress.
  struct Operation {
    Candidate candidate;
    uint64_t startTicks = UpTicks();
    dns_sd::Query query;
    QueueSource source;
  };
  using OperationRef = std::shared_ptr<Operation>;

  OperationRef Add(const Candidate& candidate) {
    operations_.push_back(std::make_shared<Operation>());
    operations_.back()->candidate = candidate;
    return operations_.back();
  }

  void Remove(const Operation& operation) {
    operations_.remove_if([&](const OperationRef& listed) { return listed.get() == &operation; });
    if (operations_.empty()) Complete({}, lastError_);
  }

  void Fail(const Operation& operation, OSStatus status) {
    lastError_ = status;
    Remove(operation);
  }

  // Makes a callback for any thread that runs `method` on the queue, if the operation still exists by then.
  template <typename News>
  std::function<void(const News&)> OnQueue(const OperationRef& operation,
                                           void (AsyncConnection::*method)(Operation&, const News&)) {
    return [this, method, queue = params_.handlerQueue, weak = std::weak_ptr(operation)](const News& news) {
      queue->Async([this, method, weak, news] {
        if (const OperationRef alive = weak.lock()) (this->*method)(*alive, news);
      });
    };
  }

  void Report(AsyncConnectionPhase phase, const Candidate& candidate) const {
    if (params_.progressFunc) params_.progressFunc(phase, candidate.info);
  }

  OSStatus StartPiece(std::string_view piece) {
    if (piece.find("://") != piece.npos) piece = URLParseComponents(piece).host;
    Candidate candidate{.port = params_.defaultPort};
    if (StringToSockAddr(piece, candidate.info.addr) == kNoErr) {
      StartAddress(candidate);
      return kNoErr;
    }
    AP_RETURN_IF_ERROR(ParseName(piece, candidate));
    return strncasestr(piece, "._tcp.") ? StartService(candidate) : StartHost(candidate);
  }

  OSStatus StartService(const Candidate& candidate) {
    AP_LOG(log_, kLogLevelVerbose, "Querying SRV  %s\n", candidate.info.destination);
    Report(kAsyncConnectionPhase_QueryingSRV, candidate);
    const OperationRef operation = Add(candidate);
    return static_cast<OSStatus>(operation->query.StartSrv(
        candidate.info.destination, candidate.interfaceIndex, OnQueue(operation, &AsyncConnection::OnService),
        OnQueue(operation, &AsyncConnection::OnQueryError)));
  }

  void OnService(Operation& operation, const dns_sd::SrvAnswer& answer) {
    Candidate next = operation.candidate;
    AP_LOG(log_, kLogLevelVerbose, "SRV resolved  %s -> %s port %d, If %u, Flags 0x%X, TTL %u\n",
           next.info.destination, answer.host, answer.port, answer.interface_index, 0, 0);
    next.info.destination = answer.host;
    next.info.srvSecs = SecondsSince(operation.startTicks);
    next.interfaceIndex = answer.interface_index;
    if (answer.port != 0 && next.port >= 0) next.port = answer.port;
    if (const OSStatus status = StartHost(next)) {
      operations_.pop_back();
      Fail(operation, status);
    }
  }

  OSStatus StartHost(const Candidate& candidate) {
    const std::string& name = candidate.info.destination;
    AP_LOG(log_, kLogLevelVerbose, "Resolving     %s\n", name);
    Report(kAsyncConnectionPhase_DNSResolving, candidate);
    const OperationRef operation = Add(candidate);
    if (IsMulticastDNSName(name)) {
      return static_cast<OSStatus>(operation->query.StartAddresses(
          name, candidate.interfaceIndex, OnQueue(operation, &AsyncConnection::OnAddress),
          OnQueue(operation, &AsyncConnection::OnQueryError)));
    }
    // getaddrinfo cannot be interrupted, so nobody may wait for this thread.
    std::thread([name, deliver = OnQueue(operation, &AsyncConnection::OnAllAddresses)] {
      deliver(ResolveHostName(name));
    }).detach();
    return kNoErr;
  }

  void OnAddress(Operation& operation, const dns_sd::AddressAnswer& answer) {
    StartResolved(operation, reinterpret_cast<const sockaddr*>(&answer.address), answer.interface_index);
  }

  void OnAllAddresses(Operation& operation, const std::vector<sockaddr_ip>& addresses) {
    if (addresses.empty()) return Fail(operation, kNotFoundErr);
    for (const sockaddr_ip& address : addresses)
      StartResolved(operation, address, operation.candidate.interfaceIndex);
    Remove(operation);
  }

  void OnQueryError(Operation& operation, const dns_sd::Error& error) {
    AP_LOG(log_, kLogLevelAssert, "DNSServiceProcessResult failed: %#m...Bonjour crashed\n", error);
    Fail(operation, static_cast<OSStatus>(error));
  }

  void StartResolved(const Operation& operation, SockAddrView address, uint32_t interfaceIndex) {
    Candidate next = operation.candidate;
    SockAddrCopy(address, next.info.addr);
    next.info.dnsResolveSecs = SecondsSince(operation.startTicks);
    next.interfaceIndex = interfaceIndex;
    AP_LOG(log_, kLogLevelVerbose, "Resolved      %s -> %##a, Flags 0x%X, If %u, TTL %u\n",
           next.info.destination, &next.info.addr, 0, interfaceIndex, 0);
    StartAddress(next);
  }

  void StartAddress(const Candidate& candidate) {
    const sockaddr_ip& address = candidate.info.addr;
    if ((params_.flags & kAsyncConnectionFlag_NonLinkLocal) && SockAddrIsLinkLocal(address)) {
      lastError_ = kAddressErr;
      return;
    }
    if (address.sa.sa_family != AF_INET6 || params_.ipv6DelayNanos == 0) return StartConnect(candidate);
    AP_LOG(log_, kLogLevelVerbose, "Delaying connect to %##a, interface %u by %llu ms\n", &address,
           candidate.interfaceIndex, UpTicksToMilliseconds(params_.ipv6DelayNanos));
    Operation& delay = *Add(candidate);
    delay.source = queue().After(std::chrono::nanoseconds(params_.ipv6DelayNanos), [this, &delay] {
      StartConnect(delay.candidate);
      Remove(delay);
    });
  }

  // A connect that succeeds at once also makes the socket writable, so every success goes through OnWritable.
  void StartConnect(Candidate candidate) {
    sockaddr_ip& address = candidate.info.addr;
    if (candidate.port < 0 || SockAddrGetPort(address) == 0)
      SockAddrSetPort(address, std::abs(candidate.port));
    const auto sock = std::make_shared<orvik::UniqueFd>(
        socket(address.sa.sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP));
    if (*sock) Configure(sock->get(), candidate);
    if (!*sock || (connect(sock->get(), &address.sa, SockAddrGetSize(address)) != 0 && errno != EINPROGRESS &&
                   errno != EAGAIN)) {
      lastError_ = ErrnoStatus();
      AP_LOG(log_, kLogLevelInfo, "### Connect 1 to %##a failed: %#m\n", &address, lastError_);
      return;
    }
    Operation& operation = *Add(candidate);
    operation.source =
        queue().WatchWrite(sock->get(), [this, &operation, sock] { OnWritable(operation, *sock); });
  }

  void Configure(SocketRef sock, const Candidate& candidate) const {
    const bool bound = params_.flags & kAsyncConnectionFlag_BoundInterface;
    if (params_.flags & kAsyncConnectionFlag_P2P) SocketSetP2P(sock, true);
    if (bound) SocketSetBoundInterface(sock, candidate.info.addr.sa.sa_family, candidate.interfaceIndex);
    SocketSetNoDelay(sock);
    SocketSetBufferSize(sock, SO_SNDBUF, params_.socketSendBufferSize);
    SocketSetBufferSize(sock, SO_RCVBUF, params_.socketRecvBufferSize);
    AP_LOG(log_, kLogLevelVerbose, "Connecting to %##a, interface %d\n", &candidate.info.addr,
           bound ? candidate.interfaceIndex : 0);
    Report(kAsyncConnectionPhase_Connecting, candidate);
  }

  void OnWritable(Operation& operation, orvik::UniqueFd& sock) {
    AsyncConnectedInfo& info = operation.candidate.info;
    if (const OSStatus status = SocketGetPendingError(sock.get())) {
      AP_LOG(log_, kLogLevelInfo, "### Connect 2 to %##a failed: %#m\n", &info.addr, status);
      return Fail(operation, status);
    }
    info.connectSecs = SecondsSince(operation.startTicks);
    info.totalSecs = SecondsSince(startTicks_);
    AP_LOG(log_, kLogLevelVerbose,
           "Connected to  %##a (Reach=%.2f ms, SRV=%.2f ms, DNS=%.2f ms, Connect=%.2f ms, Total=%.2f ms)\n",
           &info.addr, 1e3 * info.reachabilitySecs, 1e3 * info.srvSecs, 1e3 * info.dnsResolveSecs,
           1e3 * info.connectSecs, 1e3 * info.totalSecs);
    Report(kAsyncConnectionPhase_Connected, operation.candidate);
    operation.source.Suspend();  // The descriptor changes hands now, before the cancel is carried out.
    Complete(std::move(sock), kNoErr);
  }

  AsyncConnectionParams params_;
  LogCategory& log_;
  const uint64_t startTicks_ = UpTicks();
  AsyncConnectionRef self_;  // From the start to the completion.
  QueueSource timer_;
  std::list<OperationRef> operations_;
  OSStatus lastError_ = kParamErr;  // Stays if the destination names nothing.
};

OSStatus AsyncConnection_ConnectEx(AsyncConnectionRef& connection, AsyncConnectionParams params) {
  if (params.destination.empty()) return kParamErr;
  params.handlerQueue = SerialQueue::OrMain(params.handlerQueue);
  connection = std::make_shared<AsyncConnection>(std::move(params));
  connection->queue().Async([connection] { connection->Start(); });
  return kNoErr;
}

OSStatus AsyncConnection_Connect(AsyncConnectionRef& connection, AsyncConnectionParams params) {
  params.logCategory = nullptr;
  params.ipv6DelayNanos = 0;
  return AsyncConnection_ConnectEx(connection, std::move(params));
}

void AsyncConnection_Release(AsyncConnectionRef connection) {
  if (connection) connection->queue().Async([connection] { connection->Complete({}, kCanceledErr); });
}

OSStatus AsyncConnection_ConnectSyncEx(AsyncConnectionParams params,
                                       const std::function<bool()>& shouldCancel, orvik::UniqueFd& sock) {
  const auto promise = std::make_shared<std::promise<OSStatus>>();
  std::future<OSStatus> result = promise->get_future();
  params.handlerQueue = SerialQueue::Create(params.destination);
  params.handlerFunc = [promise, &sock](orvik::UniqueFd connected, OSStatus status) {
    if (connected) sock = std::move(connected);
    promise->set_value(status);
  };
  AsyncConnectionRef connection;
  AP_RETURN_IF_ERROR(AsyncConnection_ConnectEx(connection, params));
  while (shouldCancel && result.wait_for(std::chrono::milliseconds(250)) == std::future_status::timeout) {
    if (!shouldCancel()) continue;
    AP_LOG(gLogCategory_AsyncConnection, kLogLevelNotice, "### Canceling connect to %s\n",
           params.destination);
    AsyncConnection_Release(connection);
    break;
  }
  return result.get();
}

OSStatus AsyncConnection_ConnectSync(AsyncConnectionParams params, orvik::UniqueFd& sock) {
  return AsyncConnection_ConnectSyncEx(std::move(params), {}, sock);
}

}  // namespace airplay
