#pragma once

// DNS-SD through the Avahi daemon: registering a service, and asking for a service's host or a host's
// addresses.
//
// Every Registration and Query has a thread of its own, on which its handlers run. A handler should only hand
// its news on: it must not call or destroy the object that calls it, nor wait for a thread that does. Once
// Withdraw, Cancel or the destructor has returned, no handler runs. Use one object from one thread at a time.

#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace orvik::dns_sd {

// The status numbers customary for DNS-SD clients; they appear in logs.
enum class Error : int32_t {
  kNone = 0,
  kUnknown = -65537,
  kBadParam = -65540,
  kInvalid = -65549,
  kServiceNotRunning = -65563,  // the daemon is not there, or has gone
};

inline constexpr uint32_t kAllInterfaces = 0;

// "key=value" entries that go out in the order in which they were first set. Values may hold any bytes.
class TxtRecord {
 public:
  // Replaces the value of a key that is there. kInvalid, and no change, if the key is not printable ASCII
  // without "=" or the entry would exceed 255 bytes.
  Error Set(std::string_view key, std::string_view value);

  const std::vector<std::string>& entries() const { return entries_; }

 private:
  std::vector<std::string> entries_;
};

// A service instance of this host in the domain "local".
struct Service {
  std::string name;  // UTF-8; cut to the 63 bytes of a DNS label
  std::string type;  // such as "_http._tcp", with or without a final dot
  uint16_t port = 0;
  TxtRecord txt;
  uint32_t interface_index = kAllInterfaces;
};

// What a registration does when the daemon exits, as it does when it is restarted.
enum class OnDaemonExit {
  kFail,   // its handler hears kServiceNotRunning
  kRenew,  // it waits for the daemon to come back and advertises the service again
};

// Advertises one service until it is withdrawn or destroyed. A name that is taken gets a number appended.
class Registration {
 public:
  // Hears kNone and the name in use whenever the service has been established. After an error the service is
  // no longer advertised and UpdateTxt fails; register anew.
  using Handler = std::function<void(Error error, const std::string& name)>;

  Registration();
  ~Registration();

  // Replaces an earlier registration. kNone means that the daemon has taken the service; a daemon that is not
  // there fails it either way.
  Error Register(Service service, Handler handler = {}, OnDaemonExit on_exit = OnDaemonExit::kFail);
  Error UpdateTxt(TxtRecord txt);
  void Withdraw();

  // From a successful Register until Withdraw.
  bool IsRegistered() const { return publisher_ != nullptr; }

 private:
  class Publisher;
  std::unique_ptr<Publisher> publisher_;
};

struct SrvAnswer {
  std::string host;  // in escaped text form, with the final dot
  uint16_t port = 0;
  uint32_t interface_index = 0;
};

struct AddressAnswer {
  sockaddr_storage address{};  // IPv4 or IPv6, port 0; a link-local IPv6 address carries its scope
  uint32_t interface_index = 0;
};

// One open question. It reports each distinct answer once, as it comes, and never ends by itself.
class Query {
 public:
  using ErrorHandler = std::function<void(Error error)>;

  Query();
  ~Query();

  // Each replaces an earlier question. `full_name` is an escaped name such as
  // "My\032Phone._dacp._tcp.local.".
  Error StartSrv(const std::string& full_name, uint32_t interface_index,
                 std::function<void(const SrvAnswer&)> on_answer, ErrorHandler on_error);
  Error StartAddresses(const std::string& host, uint32_t interface_index,
                       std::function<void(const AddressAnswer&)> on_answer, ErrorHandler on_error);
  void Cancel();

 private:
  class Browser;
  std::unique_ptr<Browser> browser_;
};

// Blocking forms, for a thread that may wait. They give nothing on an error, a time-out or a stop request.
std::optional<SrvAnswer> ResolveService(const std::string& full_name, std::chrono::milliseconds timeout,
                                        std::stop_token stop = {});
// Returns shortly after the first answer, with all that came along with it.
std::vector<AddressAnswer> ResolveAddresses(const std::string& host, std::chrono::milliseconds timeout,
                                            std::stop_token stop = {});

}  // namespace orvik::dns_sd
