// TXT records and registrations. The questions are in dns_sd_query.cpp.

#include "utility/dns_sd.h"

#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>

#include <algorithm>
#include <mutex>

#include "utility/avahi_connection.h"
#include "utility/bytes.h"
#include "utility/c_ptr.h"
#include "utility/utf8.h"

namespace orvik::dns_sd {
namespace {

constexpr size_t kMaxTxtEntrySize = 255;
constexpr size_t kMaxLabelSize = 63;
constexpr char kDomain[] = "local";

using StringListPtr = CPtr<AvahiStringList, avahi_string_list_free>;

StringListPtr ToStringList(const TxtRecord& txt) {
  AvahiStringList* list = nullptr;
  for (const std::string& entry : txt.entries()) {
    list = avahi_string_list_add_arbitrary(list, AsBytes(entry).data(), entry.size());
  }
  return StringListPtr(list);
}

bool IsTxtKey(std::string_view key) {
  return !key.empty() && std::ranges::all_of(key, [](char c) { return c >= ' ' && c <= '~' && c != '='; });
}

}  // namespace

Error TxtRecord::Set(std::string_view key, std::string_view value) {
  const std::string prefix = std::string(key) + '=';
  if (!IsTxtKey(key) || prefix.size() + value.size() > kMaxTxtEntrySize) return Error::kInvalid;

  auto entry = std::ranges::find_if(entries_, [&](const std::string& e) { return e.starts_with(prefix); });
  if (entry == entries_.end()) entry = entries_.emplace(entry);
  entry->assign(prefix).append(value);
  return Error::kNone;
}

// Keeps one service in one entry group through name conflicts and changes of the host name.
// Guarded by the connection's lock, which the callbacks run under.
class Registration::Publisher {
 public:
  Publisher(Service service, Handler handler, OnDaemonExit on_exit)
      : service_(std::move(service)), handler_(std::move(handler)), on_exit_(on_exit) {
    // The bus library ends the process over text that is not UTF-8.
    service_.name = std::string(Utf8Prefix(RepairUtf8(service_.name), kMaxLabelSize));
    if (service_.type.ends_with('.')) service_.type.pop_back();
  }

  Error Start() {
    Error error = connection_.Open([this](AvahiClientState state) { OnClientState(state); });
    if (error != Error::kNone) return error;

    // While the daemon is still claiming the host name, publishing waits for OnClientState.
    if (avahi_client_get_state(connection_.client()) == AVAHI_CLIENT_S_RUNNING) error = Publish();
    return error == Error::kNone ? connection_.StartThread() : error;
  }

  Error UpdateTxt(TxtRecord txt) {
    std::lock_guard lock(connection_);
    if (failure_ != Error::kNone) return failure_;
    service_.txt = std::move(txt);
    if (!published_) return Error::kNone;
    return FromAvahiError(avahi_entry_group_update_service_txt_strlst(
        group_, ToAvahiInterface(service_.interface_index), AVAHI_PROTO_UNSPEC, {}, service_.name.c_str(),
        service_.type.c_str(), kDomain, ToStringList(service_.txt).get()));
  }

 private:
  Error Publish() {
    if (!group_) {
      const auto forward = [](AvahiEntryGroup*, AvahiEntryGroupState state, void* self) {
        static_cast<Publisher*>(self)->OnGroupState(state);
      };
      group_ = avahi_entry_group_new(connection_.client(), forward, this);
      if (!group_) return connection_.LastError();
    }
    int result = AddService();
    for (; result == AVAHI_ERR_COLLISION; result = AddService()) TakeNextName();
    if (result == AVAHI_OK) result = avahi_entry_group_commit(group_);
    published_ = result == AVAHI_OK;
    return FromAvahiError(result);
  }

  int AddService() {
    return avahi_entry_group_add_service_strlst(
        group_, ToAvahiInterface(service_.interface_index), AVAHI_PROTO_UNSPEC, {}, service_.name.c_str(),
        service_.type.c_str(), kDomain, nullptr, service_.port, ToStringList(service_.txt).get());
  }

  void Unpublish() {
    if (group_) avahi_entry_group_reset(group_);
    published_ = false;
  }

  void TakeNextName() {
    const CPtr<char, avahi_free> name(avahi_alternative_service_name(service_.name.c_str()));
    service_.name = name.get();
  }

  void OnClientState(AvahiClientState state) {
    if (failure_ != Error::kNone) return;
    if (state == AVAHI_CLIENT_FAILURE && on_exit_ == OnDaemonExit::kRenew && connection_.DaemonHasGone()) {
      group_ = nullptr;  // it goes with the client
      published_ = false;
      connection_.ReconnectLater();
    } else if (state == AVAHI_CLIENT_FAILURE) {
      FailOn(Error::kServiceNotRunning);
    } else if (state != AVAHI_CLIENT_S_RUNNING) {
      Unpublish();  // the host name, which the service points to, is changing
    } else if (!published_) {
      FailOn(Publish());
    }
  }

  void OnGroupState(AvahiEntryGroupState state) {
    if (state == AVAHI_ENTRY_GROUP_ESTABLISHED && handler_) {
      handler_(Error::kNone, service_.name);
    } else if (state == AVAHI_ENTRY_GROUP_COLLISION) {
      Unpublish();
      TakeNextName();
      FailOn(Publish());
    } else if (state == AVAHI_ENTRY_GROUP_FAILURE) {
      FailOn(connection_.LastError());
    }
  }

  void FailOn(Error error) {
    if (error == Error::kNone || failure_ != Error::kNone) return;
    failure_ = error;
    if (handler_) handler_(error, service_.name);
  }

  Service service_;
  const Handler handler_;
  const OnDaemonExit on_exit_;
  AvahiEntryGroup* group_ = nullptr;  // made once the daemon runs; belongs to the client
  bool published_ = false;
  Error failure_ = Error::kNone;
  AvahiConnection connection_;  // last, so that its thread ends first
};

Registration::Registration() = default;
Registration::~Registration() = default;

Error Registration::Register(Service service, Handler handler, OnDaemonExit on_exit) {
  Withdraw();
  auto publisher = std::make_unique<Publisher>(std::move(service), std::move(handler), on_exit);
  const Error error = publisher->Start();
  if (error == Error::kNone) publisher_ = std::move(publisher);
  return error;
}

Error Registration::UpdateTxt(TxtRecord txt) {
  return publisher_ ? publisher_->UpdateTxt(std::move(txt)) : Error::kBadParam;
}

void Registration::Withdraw() { publisher_.reset(); }

}  // namespace orvik::dns_sd
