#pragma once

// For tests of the renderer's HTTP servers: a peer's connection on the loopback, made and read on a thread of
// the test's own while the test's thread runs the server's loop.

#include <libsoup/soup.h>
#include <sys/time.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>

#include "utility/unique_fd.h"

namespace orvik::upnp {

// How long a test's connection waits for the server to answer, or to read what it sends.
inline constexpr timeval kReadTimeout = {.tv_sec = 5};
// What ReadToEnd marks a failed read with, unless told otherwise: the server kept the connection open past
// kReadTimeout, or reset it.
inline constexpr char kStillOpen[] = "<still open>";

// Has `server` listen on a free port of the IPv4 loopback; the port, or 0 where it cannot.
uint16_t ListenLocal(SoupServer* server);

// A connection to the loopback's `port` whose reads and sends give up after kReadTimeout, so that a server
// that holds it unread cannot hold the test; none where it is refused.
UniqueFd Connect(uint16_t port);

// What the server sends up to its close, then `failed` where the read fails; empty where it closed without a
// word.
std::string ReadToEnd(int socket, std::string_view failed = kStillOpen);

// Runs the default context's loop until `client` has run on a thread of its own.
template <typename Client>
void WhileServing(Client client) {
  std::atomic<bool> finished = false;
  std::thread thread([&] {
    client();
    finished = true;
    g_main_context_wakeup(nullptr);
  });
  while (!finished) g_main_context_iteration(nullptr, TRUE);
  thread.join();
}

}  // namespace orvik::upnp
