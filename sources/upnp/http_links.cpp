#include "sources/upnp/http_links.h"

#include <libsoup/soup.h>

#include <algorithm>

#include "bus/ovdbus.h"
#include "utility/glib_ptr.h"

namespace orvik::upnp {

std::string AddressText(GInetSocketAddress* address) {
  const auto text = Adopt(g_inet_address_to_string(g_inet_socket_address_get_address(address)));
  return text.get();
}

std::string AddressAndPortText(GInetSocketAddress* address) {
  return AddressText(address) + " port " + std::to_string(g_inet_socket_address_get_port(address));
}

HttpLinks::~HttpLinks() {
  for (const auto& link : links_) g_object_weak_unref(link->stream, &Forget, link.get());
}

bool HttpLinks::Admit(GSocket* socket, GIOStream* stream, GInetSocketAddress* remote) {
  std::string address = AddressText(remote);
  if (!places_.Take(address)) {
    if (const auto held_back = refusals_.Take()) {
      ovdbus_log(
          OVDBUS_WARNING,
          "Rend: Refused an HTTP connection from %s: %zu open, %zu of them from there (%llu more refused "
          "unlogged)",
          address.c_str(), places_.held(), places_.HeldBy(address),
          static_cast<unsigned long long>(*held_back));
    }
    return false;
  }
  auto link = std::make_unique<Link>(
      Link{this, G_OBJECT(stream), socket, std::move(address), AddressAndPortText(remote), {}});
  Link& admitted = *link;
  admitted.deadline = RunAfter(
      kHttpRequestDeadline, [this, &admitted] { Close(admitted, "no whole request in time"); }, context_);
  g_object_weak_ref(admitted.stream, &Forget, link.get());
  links_.push_back(std::move(link));
  return true;
}

void HttpLinks::RequestRead(SoupServerMessage* message) {
  if (Link* link = Find(message)) link->deadline.Cancel();
}

void HttpLinks::End(SoupServerMessage* message, const char* why, std::string_view answer) {
  Link* link = Find(message);
  if (!link) return;
  Close(*link, why, answer);
  // In the middle of a body the server would go on reading what the peer still sends after a shutdown, for as
  // long as it sends; a closed socket has the kernel drop it and reset the peer. The server then fails its
  // read and lets go of the connection.
  g_socket_close(link->socket, nullptr);
}

HttpLinks::Link* HttpLinks::Find(SoupServerMessage* message) {
  GSocketAddress* remote = soup_server_message_get_remote_address(message);
  if (!G_IS_INET_SOCKET_ADDRESS(remote)) return nullptr;
  const std::string address_and_port = AddressAndPortText(G_INET_SOCKET_ADDRESS(remote));
  const auto found =
      std::ranges::find(links_, address_and_port, [](const auto& link) { return link->address_and_port; });
  return found == links_.end() ? nullptr : found->get();
}

void HttpLinks::Close(Link& link, const char* why, std::string_view answer) {
  link.deadline.Cancel();
  // Only while the server reads a request: it writes nothing then. An answer this short fits the socket's
  // buffer, and one that does not is the peer's loss.
  if (!answer.empty()) g_socket_send(link.socket, answer.data(), answer.size(), nullptr, nullptr);
  if (const auto held_back = closes_.Take()) {
    ovdbus_log(OVDBUS_WARNING, "Rend: Closed the HTTP connection from %s: %s (%llu more closed unlogged)",
               link.address_and_port.c_str(), why, static_cast<unsigned long long>(*held_back));
  }
  // The server then reads the end of the stream, and lets go of the connection as it does of any other.
  g_socket_shutdown(link.socket, TRUE, TRUE, nullptr);
}

void HttpLinks::Forget(gpointer data, GObject*) {
  auto* gone = static_cast<Link*>(data);
  HttpLinks& links = *gone->owner;
  links.places_.Give(gone->address);
  std::erase_if(links.links_, [gone](const auto& link) { return link.get() == gone; });
}

}  // namespace orvik::upnp
