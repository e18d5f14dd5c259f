#include "sources/upnp/request_line_gate.h"

#include <sys/socket.h>

#include <cerrno>

#include <algorithm>
#include <vector>

#include "bus/ovdbus.h"

namespace orvik::upnp {

namespace {

// Takes as long wherever the two differ, so that the time to an answer tells nothing of the path.
bool SameInConstantTime(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char differs = 0;
  for (size_t i = 0; i < a.size(); ++i) differs |= static_cast<unsigned char>(a[i] ^ b[i]);
  return differs == 0;
}

}  // namespace

// Nothing is judged before the whole line can be there: were a wrong prefix closed at once and a right one
// kept waiting, a local process could learn the path a digit at a time.
LineVerdict JudgeRequestLine(std::string_view peeked, std::string_view expected) {
  if (peeked.size() < expected.size()) return LineVerdict::kWait;
  return SameInConstantTime(peeked.substr(0, expected.size()), expected) ? LineVerdict::kPass
                                                                         : LineVerdict::kRefuse;
}

void OwnEnds::Note(std::string end, const GObject* maker) { makers_.insert_or_assign(std::move(end), maker); }

void OwnEnds::Forget(std::string_view end, const GObject* maker) {
  if (const auto found = makers_.find(end); found != makers_.end() && found->second == maker)
    makers_.erase(found);
}

bool OwnEnds::Claim(std::string_view end) {
  const auto found = makers_.find(end);
  if (found == makers_.end()) return false;
  makers_.erase(found);
  return true;
}

RequestLineGate::RequestLineGate(std::string expected, GMainContext* context, Pass pass, OwnEnds& own)
    : expected_(std::move(expected)), context_(context), pass_(std::move(pass)), own_(own) {}

RequestLineGate::~RequestLineGate() {
  while (!waiting_.empty()) Remove(waiting_.begin());
}

void RequestLineGate::Wait(GSocket* socket, std::string peer) {
  const bool own = own_.Claim(peer);
  if (!own && strangers_ == kMaxAtRequestLineGate) {
    Close(std::ranges::find(waiting_, false, &Waiting::own), "its request line did not come");
  }
  const Entry waiting = waiting_.insert(waiting_.end(), Waiting{this, Retain(socket), std::move(peer), own});
  if (!own) ++strangers_;
  // The socket is readable only once the whole line can be there, however the peer trickles it; a peek would
  // otherwise find the same few bytes at every turn of the loop.
  const int whole_line = static_cast<int>(expected_.size());
  setsockopt(g_socket_get_fd(socket), SOL_SOCKET, SO_RCVLOWAT, &whole_line, sizeof(whole_line));
  waiting->watch =
      g_socket_create_source(socket, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), nullptr);
  g_source_set_callback(waiting->watch, G_SOURCE_FUNC(&RequestLineGate::OnReadable), &*waiting, nullptr);
  g_source_attach(waiting->watch, context_);
  Waiting* entry = &*waiting;
  waiting->deadline = RunAfter(
      kRequestLineDeadline,
      [this, entry] {
        const auto found = std::ranges::find(waiting_, entry, [](const Waiting& item) { return &item; });
        if (found != waiting_.end()) Close(found, "its request line did not come in time");
      },
      context_);
  Judge(waiting);
}

gboolean RequestLineGate::OnReadable(GSocket*, GIOCondition, gpointer data) {
  auto* entry = static_cast<Waiting*>(data);
  RequestLineGate& gate = *entry->gate;
  const auto found = std::ranges::find(gate.waiting_, entry, [](const Waiting& item) { return &item; });
  if (found != gate.waiting_.end()) gate.Judge(found);
  return G_SOURCE_CONTINUE;  // Judge has destroyed the source if it is done with the connection
}

void RequestLineGate::Judge(Entry waiting) {
  std::vector<char> peeked(expected_.size());
  const ssize_t got =
      recv(g_socket_get_fd(waiting->socket.get()), peeked.data(), peeked.size(), MSG_PEEK | MSG_DONTWAIT);
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
  if (got <= 0) {
    Close(waiting, "it closed before its request line");
    return;
  }
  switch (JudgeRequestLine({peeked.data(), static_cast<size_t>(got)}, expected_)) {
    case LineVerdict::kRefuse:
      Close(waiting, "its request is not one of the renderer's own events");
      return;
    case LineVerdict::kWait:
      // Short of the low-water mark, the socket is readable only at the end of the stream.
      if (g_socket_condition_check(waiting->socket.get(), G_IO_HUP)) Close(waiting, "it closed mid-line");
      return;
    case LineVerdict::kPass: {
      const int one = 1;
      setsockopt(g_socket_get_fd(waiting->socket.get()), SOL_SOCKET, SO_RCVLOWAT, &one, sizeof(one));
      const GPtr<GSocket> socket = std::move(waiting->socket);
      Remove(waiting);
      pass_(socket.get());
      return;
    }
  }
}

void RequestLineGate::Close(Entry waiting, const char* why) {
  if (const auto held_back = refusals_.Take()) {
    ovdbus_log(OVDBUS_WARNING,
               "Rend: Closed a connection to the event intake from %s: %s (%llu more closed unlogged)",
               waiting->peer.c_str(), why, static_cast<unsigned long long>(*held_back));
  }
  if (waiting->socket) g_socket_close(waiting->socket.get(), nullptr);
  Remove(waiting);
}

void RequestLineGate::Remove(Entry waiting) {
  if (waiting->watch) {
    g_source_destroy(waiting->watch);
    g_source_unref(waiting->watch);
  }
  if (!waiting->own) --strangers_;
  waiting_.erase(waiting);
}

}  // namespace orvik::upnp
