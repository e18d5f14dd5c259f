#include "airplay/receiver/server/dacp_client.h"

#include <cinttypes>
#include <utility>

#include "airplay/receiver/version.h"
#include "airplay/support/http/http_header.h"
#include "utility/dns_sd.h"
#include "utility/text.h"
#include "utility/thread.h"

namespace airplay {
namespace {

constexpr size_t kMaxPendingRequests = 10;
constexpr int kTimeoutSeconds = 5;
constexpr size_t kMaxRequestSize = 2047;
constexpr size_t kMaxResponseBodySize = 32767;

// A link-local address comes first: it works whatever the routing.
std::string JoinAddresses(const std::vector<orvik::dns_sd::AddressAnswer>& answers) {
  std::string list;
  for (const auto& answer : answers) {
    const SockAddrView address = reinterpret_cast<const sockaddr*>(&answer.address);
    std::string text;
    if (SockAddrToString(address, kSockAddrStringFlagsNoPort, text)) continue;
    if (list.empty()) {
      list = text;
    } else {
      list = address.family() == AF_INET6 && SockAddrIsLinkLocal(address) ? text + ',' + list
                                                                          : list + ',' + text;
    }
  }
  return list;
}

}  // namespace

std::optional<DACPController> ResolveDACPController(uint64_t dacpID, std::stop_token stop) {
  constexpr std::chrono::seconds kTimeout{kTimeoutSeconds};
  const std::string name = orvik::StringPrintf("iTunes_Ctrl_%016" PRIX64 "._dacp._tcp.local.", dacpID);
  const auto service = orvik::dns_sd::ResolveService(name, kTimeout, stop);
  if (!service) return std::nullopt;
  std::string addresses = JoinAddresses(orvik::dns_sd::ResolveAddresses(service->host, kTimeout, stop));
  if (addresses.empty()) return std::nullopt;
  return DACPController{service->host, std::move(addresses), service->port};
}

OSStatus ReadDACPResponse(NetSocket& socket) {
  HTTPHeader header;
  AP_RETURN_IF_ERROR(NetSocket_HTTPReadHeader(socket, header, kTimeoutSeconds));
  if (header.statusCode <= 0) return kResponseErr;
  if (!IsHTTPStatusSuccess(header.statusCode)) return header.statusCode;
  if (header.contentLength > kMaxResponseBodySize) return kSizeErr;
  // The body is of no interest, but it is in the way of the next answer.
  Bytes body(static_cast<size_t>(header.contentLength));
  return body.empty() ? kNoErr : socket.readFunc(socket, body.size(), body, nullptr, 0, kTimeoutSeconds);
}

OSStatus AirTunesDACPClient::Create(std::unique_ptr<AirTunesDACPClient>& client, CallBack callBack,
                                    Resolver resolver) {
  auto created = std::make_unique<AirTunesDACPClient>();
  AP_RETURN_IF_ERROR(NetSocket_Create(created->netSock_));
  created->callBack_ = std::move(callBack);
  created->resolver_ = std::move(resolver);
  created->thread_ = std::jthread([self = created.get()](std::stop_token stop) { self->Run(stop); });
  client = std::move(created);
  return kNoErr;
}

AirTunesDACPClient::~AirTunesDACPClient() {
  if (netSock_) NetSocket_Cancel(*netSock_);
}

void AirTunesDACPClient::SetDACPID(uint64_t dacpID) {
  const std::lock_guard lock(mutex_);
  target_.dacpID = dacpID;
}

void AirTunesDACPClient::SetActiveRemoteID(uint32_t activeRemoteID) {
  const std::lock_guard lock(mutex_);
  target_.activeRemoteID = activeRemoteID;
}

void AirTunesDACPClient::StartSession() {
  const std::lock_guard lock(mutex_);
  target_.started = true;
}

void AirTunesDACPClient::StopSession() {
  const std::lock_guard lock(mutex_);
  if (!std::exchange(target_.started, false)) return;
  requests_.emplace_back();
  condition_.notify_one();
}

OSStatus AirTunesDACPClient::ScheduleCommand(std::string_view command) {
  const std::lock_guard lock(mutex_);
  if (requests_.size() >= kMaxPendingRequests) return kNoResourcesErr;
  if (target_.dacpID == 0 || target_.activeRemoteID == 0) return kTimeoutErr;
  requests_.push_back({std::string(command)});
  condition_.notify_one();
  return kNoErr;
}

void AirTunesDACPClient::Run(std::stop_token stop) {
  orvik::SetThreadName("AirPlayDACP");
  std::unique_lock lock(mutex_);
  while (condition_.wait(lock, stop, [this] { return !requests_.empty(); }) && !stop.stop_requested()) {
    const AirTunesDACPRequest request = std::move(requests_.front());
    requests_.pop_front();
    const Target target = target_;
    lock.unlock();

    const OSStatus err = request.command ? SendCommand(*request.command, target, stop) : kNoErr;
    if (err || !request.command || !target.started) Disconnect();
    if (err && callBack_) callBack_(err);
    lock.lock();
  }
}

OSStatus AirTunesDACPClient::SendCommand(const std::string& command, const Target& target,
                                         std::stop_token stop) {
  if (connectedTo_ && !IsConnectionAlive()) Disconnect();
  if (!connectedTo_) AP_RETURN_IF_ERROR(Connect(target.dacpID, stop));

  const std::string request = orvik::StringPrintf(
      "GET /ctrl-int/1/%s HTTP/1.1\r\nHost: %s\r\nActive-Remote: %u\r\nUser-Agent: AirPlay/%s\r\n\r\n",
      command.c_str(), connectedTo_->hostName.c_str(), target.activeRemoteID, kAirPlaySourceVersion);
  if (request.size() > kMaxRequestSize) return kInternalErr;
  AP_RETURN_IF_ERROR(netSock_->writeFunc(*netSock_, AsBytes(request), kTimeoutSeconds));
  return ReadDACPResponse(*netSock_);
}

OSStatus AirTunesDACPClient::Connect(uint64_t dacpID, std::stop_token stop) {
  std::optional<DACPController> controller = resolver_(dacpID, stop);
  if (!controller) return stop.stop_requested() ? kCanceledErr : kTimeoutErr;
  AP_RETURN_IF_ERROR(
      NetSocket_TCPConnect(*netSock_, controller->addresses, controller->port, kTimeoutSeconds));
  connectedTo_ = std::move(controller);
  return kNoErr;
}

bool AirTunesDACPClient::IsConnectionAlive() const {
  char byte = 0;
  return recv(NetSocket_GetNative(netSock_.get()), &byte, 1, MSG_PEEK | MSG_DONTWAIT) < 0 &&
         errno == EWOULDBLOCK;
}

void AirTunesDACPClient::Disconnect() {
  if (std::exchange(connectedTo_, std::nullopt)) NetSocket_Disconnect(*netSock_, 0);
}

}  // namespace airplay
