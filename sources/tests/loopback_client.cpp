/*
 * Gives tests a server port on the loopback and a plain blocking socket to reach it, so that they
 * see the very bytes of an answer. The timeouts that Connect sets are what ends a ReadToEnd on a
 * connection left open.
 */
#include "sources/tests/loopback_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace orvik::upnp {

uint16_t ListenLocal(SoupServer* server) {
  // Port 0 has the kernel pick a free one, which is then read back from the server's URI.
  if (!soup_server_listen_local(server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, nullptr)) return 0;
  GSList* uris = soup_server_get_uris(server);
  const uint16_t port = g_uri_get_port(static_cast<GUri*>(uris->data));
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  return port;
}

UniqueFd Connect(uint16_t port) {
  UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const sockaddr_in address = {
      .sin_family = AF_INET, .sin_port = htons(port), .sin_addr = {htonl(INADDR_LOOPBACK)}};
  if (connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) return {};
  setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &kReadTimeout, sizeof(kReadTimeout));
  setsockopt(socket.get(), SOL_SOCKET, SO_SNDTIMEO, &kReadTimeout, sizeof(kReadTimeout));
  return socket;
}

std::string ReadToEnd(int socket, std::string_view failed) {
  std::string answer;
  char chunk[512];
  ssize_t length;
  while ((length = recv(socket, chunk, sizeof(chunk), 0)) > 0) answer.append(chunk, length);
  // recv gives 0 at an orderly close and -1 at a timeout or reset, so the mark follows whatever
  // had arrived.
  if (length < 0) answer += failed;
  return answer;
}

}  // namespace orvik::upnp
