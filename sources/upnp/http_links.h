#pragma once

// The connections that the renderer's HTTP server holds: each takes a place, in all and for its address, and
// must deliver its whole request within a deadline, however it trickles; one that does not is closed.

#include <gio/gio.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sources/upnp/address_places.h"
#include "utility/glib_source.h"
#include "utility/once_per_interval.h"

struct _SoupServerMessage;

namespace orvik::upnp {

// Connections held, in all and from one address; one more is closed as it is accepted.
constexpr size_t kMaxHttpLinks = 32;
constexpr size_t kMaxHttpLinksPerAddress = 8;
// From its accept to the last byte of its request's body.
constexpr std::chrono::seconds kHttpRequestDeadline{10};

// Belongs to the main context that it was made on.
class HttpLinks {
 public:
  explicit HttpLinks(GMainContext* context, size_t in_all = kMaxHttpLinks,
                     size_t per_address = kMaxHttpLinksPerAddress)
      : context_(context), places_(in_all, per_address) {}
  ~HttpLinks();
  HttpLinks(const HttpLinks&) = delete;
  HttpLinks& operator=(const HttpLinks&) = delete;

  // Whether the connection `stream` on `socket` from `remote` may be served; if so it holds its place until
  // `stream` is finalized.
  bool Admit(GSocket* socket, GIOStream* stream, GInetSocketAddress* remote);
  // The request on the connection that `message` came on has been read whole: it has met its deadline.
  void RequestRead(_SoupServerMessage* message);
  // Closes the connection that `message` came on, saying why in the log; with an `answer`, that is sent
  // first, in place of anything that the server would answer.
  void End(_SoupServerMessage* message, const char* why, std::string_view answer = {});

 private:
  struct Link {
    HttpLinks* owner;
    GObject* stream;
    GSocket* socket;  // the stream's
    std::string address;
    std::string address_and_port;
    AttachedSource deadline;
  };

  Link* Find(_SoupServerMessage* message);
  void Close(Link& link, const char* why, std::string_view answer = {});
  static void Forget(gpointer link, GObject* finalized);

  GMainContext* context_;
  AddressPlaces places_;
  std::vector<std::unique_ptr<Link>> links_;
  OncePerInterval refusals_;
  OncePerInterval closes_;
};

// The address of a peer, and that address with its port.
std::string AddressText(GInetSocketAddress* address);
std::string AddressAndPortText(GInetSocketAddress* address);

}  // namespace orvik::upnp
