#include "sources/upnp/ssdp_searches.h"

#include <dirent.h>
#include <fcntl.h>
#include <libgupnp/gupnp.h>
#include <libsoup/soup.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bus/ovdbus.h"
#include "sources/upnp/root_device_announcer.h"
#include "sources/upnp/search_budget.h"
#include "sources/upnp/search_filter.h"
#include "sources/upnp/search_repeats.h"
#include "sources/upnp/search_syntax.h"
#include "sources/upnp/ssdp_announcements.h"
#include "sources/upnp/unheard_senders.h"
#include "utility/answer_budget.h"
#include "utility/glib_ptr.h"
#include "utility/glib_source.h"
#include "utility/once_per_interval.h"
#include "utility/unique_fd.h"

namespace orvik::upnp {
namespace {

// GSSDP's own numbering of what it received; a search is the first.
constexpr int kSearchRequest = 0;
constexpr int kLongestWait = 5;
constexpr char kWaitHeader[] = "MX";
constexpr char kTargetHeader[] = "ST";
constexpr std::string_view kEverything = "ssdp:all";
// A search for everything is answered once for each of the renderer's resources: the root device, its UDN,
// its type and its three services. Any other is answered once, if at all.
constexpr int kAnswersToEverything = 6;

using namespace std::chrono_literals;

constexpr uint16_t kSsdpPort = 1900;
constexpr char kSieveKey[] = "orvik-ssdp-sieves";
// Refused searches dropped in one turn of the loop, so that the loop stays its own.
constexpr int kDropsPerTurn = 256;
// GSSDP's own buffer, past which it reads nothing.
constexpr std::size_t kLongestDatagram = 65536;
// How often everything is announced while a sender is unheard; the announcers' pacers allow no more.
constexpr std::chrono::milliseconds kAnnouncingWhileUnheard = 1s;
// A search that is to be answered is left for GSSDP; this long is its turn.
constexpr std::chrono::milliseconds kTurnForGssdp = 1ms;

class Sieve;

// Shared by the contexts of every interface, on the main loop.
struct Searches {
  SearchBudget budget;
  SearchRepeats repeats;
  OncePerInterval refusals;  // of either kind, so that they take a line a second at most
  std::set<ino_t> sieved;    // the sockets that have a sieve
  std::vector<Sieve*> sieves;
  UnheardSenders unheard;  // on every sieved socket
  static_assert(UnheardSenders::kAtMost <= kMostUnheard);
  AttachedSource hearing_again;
  AttachedSource announcing;                                         // while anyone is unheard
  std::vector<char> datagram = std::vector<char>(kLongestDatagram);  // what a sieve reads ahead into
};

void FilterUnheard(Searches& searches);

enum class Refusal { kTooMany, kUnreadable };

// `from` names the sender; it is called only for a line that goes to the log.
template <typename Name>
void Refused(Searches& searches, Refusal refusal, const Name& from) {
  if (const auto held_back = searches.refusals.Take()) {
    ovdbus_log(
        OVDBUS_WARNING,
        refusal == Refusal::kTooMany
            ? "Rend: too many searches from %s, not answered (%llu more refused since the last line)"
            : "Rend: a search from %s does not parse, not answered (%llu more refused since the last line)",
        std::string(from()).c_str(), static_cast<unsigned long long>(*held_back));
  }
}

uint16_t PortOf(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
  if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
  return 0;
}

// GSSDP reads and parses every datagram, one a turn of the loop, before its handlers can refuse it; a flood
// of searches would so take the main loop. A sieve reads ahead on one of its sockets, through a descriptor of
// its own, and drops what is not a search and the searches that would be refused, leaving the rest for
// GSSDP. Main loop.
class Sieve {
 public:
  // `interface`: where the datagrams that the socket takes must come in, or 0 for any.
  Sieve(Searches& searches, RootDeviceAnnouncer& announcer, UniqueFd socket, ino_t inode, unsigned interface)
      : searches_(searches),
        announcer_(announcer),
        socket_(Adopt(g_socket_new_from_fd(socket.get(), nullptr))),
        inode_(inode),
        interface_(interface) {
    if (!socket_) return;
    if (!Filter(searches_.unheard.Addresses())) {
      // The sieve still drops them, read.
      ovdbus_log(OVDBUS_WARNING, "Rend: Could not filter SSDP datagrams in the kernel: %s",
                 g_strerror(errno));
    }
    static_cast<void>(socket.release());
    searches_.sieved.insert(inode_);
    searches_.sieves.push_back(this);
    Watch();
  }
  ~Sieve() {
    searches_.sieved.erase(inode_);
    std::erase(searches_.sieves, this);
  }
  Sieve(const Sieve&) = delete;
  Sieve& operator=(const Sieve&) = delete;

  // From now on the kernel drops, besides what is not a search, whatever comes from `unheard`.
  bool Filter(std::span<const AnswerBudget::Address> unheard) {
    return socket_ && KeepOnlySearches(g_socket_get_fd(socket_.get()), interface_, unheard);
  }

  // The part of the socket's send buffer that the kernel holds, datagrams that it has not sent yet.
  double Held() const {
    if (!socket_) return 0;
    const int fd = g_socket_get_fd(socket_.get());
    int queued = 0;
    int buffer = 0;
    socklen_t size = sizeof(buffer);
    if (ioctl(fd, SIOCOUTQ, &queued) != 0 || getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, &size) != 0 ||
        buffer <= 0)
      return 0;
    return static_cast<double>(queued) / buffer;
  }

  // As for a refused search for everything.
  void AnnounceEverything() { announcer_.Refused(kEverything); }

 private:
  void Watch() {
    source_.reset(g_socket_create_source(socket_.get(), G_IO_IN, nullptr));
    // GSSDP's own watch on the socket would otherwise be dispatched first whenever both are ready, and read
    // and parse the datagram that woke them.
    g_source_set_priority(source_.get(), G_PRIORITY_DEFAULT - 1);
    const GSocketSourceFunc ready = [](GSocket*, GIOCondition condition, gpointer self) -> gboolean {
      if (condition & G_IO_NVAL) return G_SOURCE_REMOVE;
      return static_cast<Sieve*>(self)->Drop();
    };
    g_source_set_callback(source_.get(), G_SOURCE_FUNC(ready), this, nullptr);
    g_source_attach(source_.get(), nullptr);
  }

  gboolean Drop() {
    const int fd = g_socket_get_fd(socket_.get());
    auto& datagram = searches_.datagram;
    for (int dropped = 0; dropped < kDropsPerTurn; ++dropped) {
      sockaddr_storage from{};
      socklen_t from_size = sizeof(from);
      const ssize_t size = recvfrom(fd, datagram.data(), datagram.size(), MSG_PEEK | MSG_DONTWAIT,
                                    reinterpret_cast<sockaddr*>(&from), &from_size);
      if (size < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return G_SOURCE_CONTINUE;
      if (size < 0) return LeaveToGssdp();  // an error that GSSDP's own read takes
      const std::string_view text(datagram.data(), size);
      const auto address = AnswerBudget::AddressOf(reinterpret_cast<const sockaddr*>(&from));
      // What came before the kernel's filter did.
      if (!text.starts_with(kSearchStart)) {
        recv(fd, nullptr, 0, MSG_DONTWAIT);
        continue;
      }
      if (!address) return LeaveToGssdp();
      const auto target = SearchTargetOf(text);
      if (target &&
          searches_.repeats.Repeats({*address, PortOf(from), *target}, SearchRepeats::Clock::now())) {
        recv(fd, nullptr, 0, MSG_DONTWAIT);
        Flooding(*address);
        continue;
      }
      // Charged as GSSDP's handler charges it, so that the sieve drops no search that the handler would
      // answer.
      const int answers = target == kEverything ? kAnswersToEverything : 1;
      if (!searches_.budget.Has(*address, answers)) {
        if (target) announcer_.Refused(*target);
        recv(fd, nullptr, 0, MSG_DONTWAIT);
        Refused(searches_, Refusal::kTooMany, [&from] { return SenderText(from); });
        Flooding(*address);
        continue;
      }
      // GSSDP would read it only to drop it, and its handler, which charges the sender, would never hear of
      // it.
      if (!GssdpReadsAsRequest(text)) {
        searches_.budget.Charge(*address);
        recv(fd, nullptr, 0, MSG_DONTWAIT);
        Refused(searches_, Refusal::kUnreadable, [&from] { return SenderText(from); });
        Flooding(*address);
        continue;
      }
      return LeaveToGssdp();
    }
    return G_SOURCE_CONTINUE;
  }

  void Flooding(const AnswerBudget::Address& address) {
    if (searches_.unheard.Dropped(address, UnheardSenders::Clock::now())) FilterUnheard(searches_);
  }

  gboolean LeaveToGssdp() {
    source_.reset();
    pause_ = RunAfter(kTurnForGssdp, [this] { Watch(); });
    return G_SOURCE_REMOVE;
  }

  static std::string SenderText(const sockaddr_storage& from) {
    const auto address =
        Adopt(g_socket_address_new_from_native(const_cast<sockaddr_storage*>(&from), sizeof(from)));
    if (!address || !G_IS_INET_SOCKET_ADDRESS(address.get())) return "?";
    const GPtr<gchar> text(
        g_inet_address_to_string(g_inet_socket_address_get_address(G_INET_SOCKET_ADDRESS(address.get()))));
    return text.get();
  }

  struct DestroySource {
    void operator()(GSource* source) const {
      g_source_destroy(source);
      g_source_unref(source);
    }
  };

  Searches& searches_;
  RootDeviceAnnouncer& announcer_;
  GPtr<GSocket> socket_;
  const ino_t inode_;
  const unsigned interface_;
  std::unique_ptr<GSource, DestroySource> source_;
  AttachedSource pause_;
};

// Every sieve's filter drops what comes from the unheard senders, until the first of them is to be heard
// again.
//
// An unheard address may be a phone's, forged by whoever floods: its own searches are then dropped unread,
// and nothing tells the announcers that they went unanswered. While anyone is unheard, each announces every
// resource as it does for a refused search for everything, once a second.
void FilterUnheard(Searches& searches) {
  const auto unheard = searches.unheard.Addresses();
  for (Sieve* sieve : searches.sieves) sieve->Filter(unheard);
  const auto announce = [&searches] {
    for (Sieve* sieve : searches.sieves) sieve->AnnounceEverything();
  };
  if (unheard.empty()) {
    searches.announcing.Cancel();
  } else if (!searches.announcing.IsPending()) {
    announce();
    searches.announcing = RunEvery(kAnnouncingWhileUnheard, announce);
  }
  searches.hearing_again.Cancel();
  const auto next = searches.unheard.NextEnd();
  if (!next) return;
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - UnheardSenders::Clock::now());
  searches.hearing_again = RunAfter(std::max(wait, 0ms), [&searches] {
    searches.unheard.Forget(UnheardSenders::Clock::now());
    FilterUnheard(searches);
  });
}

using Sieves = std::vector<std::unique_ptr<Sieve>>;

// What goes with one context: its announcer, and the sieves on its sockets, which tell it what they refuse.
struct ContextSsdp {
  explicit ContextSsdp(GSSDPClient* client) : announcer(client) {}
  RootDeviceAnnouncer announcer;
  Sieves sieves;
};

// GSSDP answers from one of them, and which is its own affair.
double Held(const Sieves& sieves) {
  double held = 0;
  for (const auto& sieve : sieves) held = std::max(held, sieve->Held());
  return held;
}

// GSSDP announces and answers from its socket bound to the context's own address on the SSDP port, which
// sends to the group through the context's interface. Its other socket there is bound to the group itself and
// names no interface, so what it sends goes wherever the routes lead, another interface's maybe.
bool IsGssdpSender(int fd, const std::optional<AnswerBudget::Address>& context_address) {
  sockaddr_storage local{};
  socklen_t size = sizeof(local);
  return context_address && getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) == 0 &&
         PortOf(local) == kSsdpPort &&
         AnswerBudget::AddressOf(reinterpret_cast<const sockaddr*>(&local)) == context_address;
}

// GSSDP's sockets: those on the SSDP port, and the one that it searches from, bound to the context's address
// and a port of its own, which takes searches from anybody as well. A resolver's datagram socket is
// connected.
bool IsSsdpSocket(int fd, const std::optional<AnswerBudget::Address>& context_address) {
  sockaddr_storage local{};
  socklen_t size = sizeof(local);
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) != 0) return false;
  if (PortOf(local) == kSsdpPort) return true;
  sockaddr_storage peer{};
  size = sizeof(peer);
  const bool connected = getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) == 0 || errno != ENOTCONN;
  return !connected && context_address &&
         AnswerBudget::AddressOf(reinterpret_cast<const sockaddr*>(&local)) == context_address;
}

// Whether the socket is bound to a group address, where it takes the group's datagrams of every interface.
bool IsGroupSocket(int fd) {
  sockaddr_storage local{};
  socklen_t size = sizeof(local);
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) != 0) return false;
  if (local.ss_family == AF_INET)
    return IN_MULTICAST(ntohl(reinterpret_cast<const sockaddr_in&>(local).sin_addr.s_addr));
  return local.ss_family == AF_INET6 &&
         IN6_IS_ADDR_MULTICAST(&reinterpret_cast<const sockaddr_in6&>(local).sin6_addr);
}

// GSSDP keeps its sockets to itself; those of a new context are its datagram sockets that have no sieve yet.
// `interface` is the context's.
Sieves SieveNewSockets(Searches& searches, RootDeviceAnnouncer& announcer, const char* context_address,
                       unsigned interface) {
  const auto address = context_address ? AnswerBudget::AddressOf(context_address) : std::nullopt;
  Sieves sieves;
  struct CloseDirectory {
    void operator()(DIR* directory) const { closedir(directory); }
  };
  const std::unique_ptr<DIR, CloseDirectory> directory(opendir("/proc/self/fd"));
  if (!directory) return sieves;
  const int own = dirfd(directory.get());
  while (const dirent* entry = readdir(directory.get())) {
    const int fd = std::atoi(entry->d_name);
    struct stat status {};
    int type = 0;
    socklen_t size = sizeof(type);
    if (fd == own || fstat(fd, &status) != 0 || !S_ISSOCK(status.st_mode) ||
        searches.sieved.contains(status.st_ino) || getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) != 0 ||
        type != SOCK_DGRAM || !IsSsdpSocket(fd, address))
      continue;
    UniqueFd copy(fcntl(fd, F_DUPFD_CLOEXEC, 0));
    if (copy.get() < 0) continue;
    // Only the group's sockets keep to the context's interface: what a process of this machine sends to the
    // context's own address comes in through loopback.
    sieves.push_back(std::make_unique<Sieve>(searches, announcer, std::move(copy), status.st_ino,
                                             IsGroupSocket(fd) ? interface : 0));
    if (IsGssdpSender(fd, address)) announcer.SendFrom(UniqueFd(fcntl(fd, F_DUPFD_CLOEXEC, 0)));
  }
  return sieves;
}

// Read as GSSDP reads it, a sign and what follows the digits included, so that "+120" or "120s" cannot pass
// for a short wait here and a long one there; a number too large for any integer is long as well.
long long AskedWait(SoupMessageHeaders* headers) {
  const char* text = soup_message_headers_get_one(headers, kWaitHeader);
  return text ? std::strtoll(text, nullptr, 10) : 0;
}

void CapWait(SoupMessageHeaders* headers, long long seconds) {
  // What GSSDP refuses by itself is left to it.
  if (seconds <= kLongestWait) return;
  soup_message_headers_replace(headers, kWaitHeader, std::to_string(kLongestWait).c_str());
}

SearchBudget::Cost CostOf(const char* target, long long wait, const Sieves& sieves) {
  return {.answers = target && target == kEverything ? kAnswersToEverything : 1,
          .wait = std::chrono::seconds(std::clamp<long long>(wait, 0, kLongestWait)),
          .held = Held(sieves)};
}

// Connected before the resource groups of the context, so that a search refused here never reaches them.
void OnMessage(GSSDPClient* client, const char* from, guint port, int type, SoupMessageHeaders* headers,
               gpointer data) {
  if (type != kSearchRequest) return;
  auto& searches = *static_cast<Searches*>(data);
  const auto address = AnswerBudget::AddressOf(from);
  const long long wait = AskedWait(headers);
  auto* context = static_cast<ContextSsdp*>(g_object_get_data(G_OBJECT(client), kSieveKey));
  const Sieves none;
  const char* target = soup_message_headers_get_one(headers, kTargetHeader);
  const auto now = SearchRepeats::Clock::now();
  std::optional<SearchRepeats::Search> search;
  if (address && target) search = SearchRepeats::Search{*address, static_cast<uint16_t>(port), target};
  if (search && searches.repeats.Repeats(*search, now)) {
    g_signal_stop_emission_by_name(client, "message-received");
    return;
  }
  const auto cost = CostOf(target, wait, context ? context->sieves : none);
  if (address && searches.budget.Take(*address, cost, now)) {
    CapWait(headers, wait);
    if (search) searches.repeats.Answering(*search, cost.wait, now);
    return;
  }
  g_signal_stop_emission_by_name(client, "message-received");
  if (target && context) context->announcer.Refused(target);
  Refused(searches, Refusal::kTooMany, [from] { return from; });
}

// The peer of a request has shown its address with a TCP handshake.
void OnRequestRead(SoupServer*, SoupServerMessage* message, gpointer data) {
  if (const auto address = AnswerBudget::AddressOf(soup_server_message_get_remote_host(message))) {
    static_cast<Searches*>(data)->budget.Linked(*address);
  }
}

}  // namespace

void BoundSsdpSearchesOfEveryContext() {
  // rygel makes the devices of a context in its own handler of this signal, which runs after the hook.
  const GSignalEmissionHook hook = [](GSignalInvocationHint*, guint, const GValue* arguments,
                                      gpointer data) -> gboolean {
    GObject* context = static_cast<GObject*>(g_value_get_object(&arguments[1]));
    g_signal_connect(context, "message-received", G_CALLBACK(OnMessage), data);
    g_signal_connect(gupnp_context_get_server(GUPNP_CONTEXT(context)), "request-read",
                     G_CALLBACK(OnRequestRead), data);
    // The sieves and the announcer go with the context, whose sockets they read and send from.
    auto ssdp = std::make_unique<ContextSsdp>(GSSDP_CLIENT(context));
    ssdp->sieves = SieveNewSockets(*static_cast<Searches*>(data), ssdp->announcer,
                                   gssdp_client_get_host_ip(GSSDP_CLIENT(context)),
                                   gssdp_client_get_index(GSSDP_CLIENT(context)));
    g_object_set_data(context, kRootDeviceAnnouncerKey, &ssdp->announcer);
    g_object_set_data_full(context, kSieveKey, ssdp.release(),
                           [](gpointer ssdp) { delete static_cast<ContextSsdp*>(ssdp); });
    return TRUE;
  };
  g_type_class_ref(GUPNP_TYPE_CONTEXT_MANAGER);
  g_signal_add_emission_hook(g_signal_lookup("context-available", GUPNP_TYPE_CONTEXT_MANAGER), 0, hook,
                             std::make_unique<Searches>().release(),
                             [](gpointer data) { delete static_cast<Searches*>(data); });
}

}  // namespace orvik::upnp
