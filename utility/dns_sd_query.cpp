// The questions of dns_sd.h.

#include <avahi-client/lookup.h>
#include <avahi-common/defs.h>
#include <netinet/in.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <utility>

#include "utility/avahi_connection.h"
#include "utility/bytes.h"
#include "utility/dns_sd.h"
#include "utility/text.h"
#include "utility/utf8.h"

namespace orvik::dns_sd {
namespace {

using namespace std::chrono_literals;

// How long the further addresses of a host may trail its first.
constexpr auto kAddressSettleTime = 100ms;

void AppendLabel(std::string& name, ByteView label) {
  for (const uint8_t byte : label) {
    if (byte <= ' ') {
      name += StringPrintf("\\%03u", byte);
      continue;
    }
    if (byte == '.' || byte == '\\') name += '\\';
    name += static_cast<char>(byte);
  }
  name += '.';
}

// Priority, weight, port, then the target as uncompressed labels.
std::optional<SrvAnswer> ParseSrv(ByteView data, uint32_t interface_index) {
  constexpr size_t kMaxLabelSize = 63;
  ByteReader reader(data);
  reader.Skip(2 * sizeof(uint16_t));
  SrvAnswer answer{.port = reader.Big<uint16_t>(), .interface_index = interface_index};
  if (reader.empty()) return std::nullopt;

  for (size_t size = reader.U8(); size > 0 && size <= std::min(kMaxLabelSize, reader.remaining());
       size = reader.U8()) {
    AppendLabel(answer.host, reader.Take(size));
  }
  if (answer.host.empty()) answer.host = ".";
  return answer;
}

std::optional<AddressAnswer> ParseAddress(ByteView data, uint32_t interface_index) {
  AddressAnswer answer{.interface_index = interface_index};
  if (data.size() == sizeof(in_addr)) {
    sockaddr_in address{.sin_family = AF_INET};
    std::memcpy(&address.sin_addr, data.data(), data.size());
    std::memcpy(&answer.address, &address, sizeof address);
  } else if (data.size() == sizeof(in6_addr)) {
    sockaddr_in6 address{.sin6_family = AF_INET6};
    std::memcpy(&address.sin6_addr, data.data(), data.size());
    if (IN6_IS_ADDR_LINKLOCAL(&address.sin6_addr)) address.sin6_scope_id = interface_index;
    std::memcpy(&answer.address, &address, sizeof address);
  } else {
    return std::nullopt;
  }
  return answer;
}

// Gathers a query's answers for a thread that waits for them.
template <typename Answer>
class Collector {
 public:
  auto AnswerHandler() {
    return [this](const Answer& answer) {
      std::lock_guard lock(mutex_);
      answers_.push_back(answer);
      changed_.notify_one();
    };
  }

  auto ErrorHandler() {
    return [this](Error) {
      std::lock_guard lock(mutex_);
      failed_ = true;
      changed_.notify_one();
    };
  }

  std::vector<Answer> Wait(std::chrono::milliseconds timeout, std::chrono::milliseconds settle_time,
                           const std::stop_token& stop) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, stop, timeout, [this] { return failed_ || !answers_.empty(); });
    if (!answers_.empty()) changed_.wait_for(lock, stop, settle_time, [this] { return failed_; });
    return stop.stop_requested() ? std::vector<Answer>() : answers_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::vector<Answer> answers_;
  bool failed_ = false;
};

}  // namespace

// Watches the records of one name. Once started it lives on the connection's thread.
class Query::Browser {
 public:
  using RecordHandler = std::function<void(ByteView data, uint32_t interface_index)>;

  Browser(RecordHandler on_record, ErrorHandler on_error)
      : on_record_(std::move(on_record)), on_error_(std::move(on_error)) {}

  Error Start(const std::string& name, std::initializer_list<uint16_t> types, uint32_t interface_index) {
    // The bus library ends the process over text that is not UTF-8.
    if (RepairUtf8(name) != name) return Error::kBadParam;
    const Error error = connection_.Open([this](AvahiClientState state) {
      if (state == AVAHI_CLIENT_FAILURE) Fail(Error::kServiceNotRunning);
    });
    if (error != Error::kNone) return error;
    for (const uint16_t type : types) {
      if (!avahi_record_browser_new(connection_.client(), ToAvahiInterface(interface_index),
                                    AVAHI_PROTO_UNSPEC, name.c_str(), AVAHI_DNS_CLASS_IN, type, {}, OnEvent,
                                    this)) {
        return connection_.LastError();
      }
    }
    return connection_.StartThread();
  }

 private:
  static void OnEvent(AvahiRecordBrowser*, AvahiIfIndex interface, AvahiProtocol, AvahiBrowserEvent event,
                      const char*, uint16_t, uint16_t, const void* data, size_t size, AvahiLookupResultFlags,
                      void* self) {
    auto& browser = *static_cast<Browser*>(self);
    if (event == AVAHI_BROWSER_FAILURE) browser.Fail(browser.connection_.LastError());
    if (event != AVAHI_BROWSER_NEW) return;
    // Unicast answers belong to no interface.
    browser.Report({static_cast<const uint8_t*>(data), size},
                   interface > 0 ? static_cast<uint32_t>(interface) : kAllInterfaces);
  }

  // The daemon reports a record once for IPv4 and once for IPv6.
  void Report(ByteView data, uint32_t interface_index) {
    if (seen_.emplace(interface_index, Bytes(data.begin(), data.end())).second) {
      on_record_(data, interface_index);
    }
  }

  void Fail(Error error) {
    if (const auto handler = std::exchange(on_error_, nullptr)) handler(error);
  }

  const RecordHandler on_record_;
  ErrorHandler on_error_;
  std::set<std::pair<uint32_t, Bytes>> seen_;
  AvahiConnection connection_;  // last, so that its thread ends first
};

Query::Query() = default;
Query::~Query() = default;

Error Query::StartSrv(const std::string& full_name, uint32_t interface_index,
                      std::function<void(const SrvAnswer&)> on_answer, ErrorHandler on_error) {
  const auto on_record = [on_answer](ByteView data, uint32_t interface) {
    if (const auto answer = ParseSrv(data, interface)) on_answer(*answer);
  };
  browser_ = std::make_unique<Browser>(on_record, std::move(on_error));
  return browser_->Start(full_name, {AVAHI_DNS_TYPE_SRV}, interface_index);
}

Error Query::StartAddresses(const std::string& host, uint32_t interface_index,
                            std::function<void(const AddressAnswer&)> on_answer, ErrorHandler on_error) {
  const auto on_record = [on_answer](ByteView data, uint32_t interface) {
    if (const auto answer = ParseAddress(data, interface)) on_answer(*answer);
  };
  browser_ = std::make_unique<Browser>(on_record, std::move(on_error));
  return browser_->Start(host, {AVAHI_DNS_TYPE_A, AVAHI_DNS_TYPE_AAAA}, interface_index);
}

void Query::Cancel() { browser_.reset(); }

std::optional<SrvAnswer> ResolveService(const std::string& full_name, std::chrono::milliseconds timeout,
                                        std::stop_token stop) {
  Collector<SrvAnswer> collector;
  Query query;
  const Error error =
      query.StartSrv(full_name, kAllInterfaces, collector.AnswerHandler(), collector.ErrorHandler());
  if (error != Error::kNone) return std::nullopt;
  const auto answers = collector.Wait(timeout, 0ms, stop);
  return answers.empty() ? std::nullopt : std::optional(answers.front());
}

std::vector<AddressAnswer> ResolveAddresses(const std::string& host, std::chrono::milliseconds timeout,
                                            std::stop_token stop) {
  Collector<AddressAnswer> collector;
  Query query;
  const Error error =
      query.StartAddresses(host, kAllInterfaces, collector.AnswerHandler(), collector.ErrorHandler());
  if (error != Error::kNone) return {};
  return collector.Wait(timeout, kAddressSettleTime, stop);
}

}  // namespace orvik::dns_sd
