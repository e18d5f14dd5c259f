#pragma once

// GUPnP's events reach the renderer on loopback, where any local process may connect. A connection there is
// read no further than its request line until that line is the one expected, which names a path that only
// this process knows: the gate looks at the line without taking it from the socket, and closes a connection
// whose line is another, or does not come in time. Those that pass go on as they came. A connection from an
// address and port that this process has just connected from itself is its own: it holds no stranger's
// place and is never closed to make room for one.

#include <gio/gio.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "utility/glib_ptr.h"
#include "utility/glib_source.h"
#include "utility/once_per_interval.h"

namespace orvik::upnp {

// Strangers' connections that wait for their first line at once; one more closes the stranger that has
// waited longest, so that silent links never keep out the next that speaks.
constexpr size_t kMaxAtRequestLineGate = 16;
// GUPnP writes its request as soon as it has connected, on the same main loop, which a large event can hold
// up for a while; silent links are bounded by their number, not by this.
constexpr std::chrono::seconds kRequestLineDeadline{10};

// The remote ends ("127.0.0.1 port 40000") of this process's own connections to one server, each from when
// its socket is bound until the server takes the connection or its maker is done with it. Each end stands
// for one connection: a second from the same end, once the first has gone, is a stranger's. Belongs to the
// server's context.
class OwnEnds {
 public:
  void Note(std::string end, const GObject* maker);
  // Unless a later maker has noted the same end since.
  void Forget(std::string_view end, const GObject* maker);
  // Whether a connection from `end` is one of this process's own; the end is forgotten.
  bool Claim(std::string_view end);

 private:
  std::map<std::string, const GObject*, std::less<>> makers_;
};

enum class LineVerdict { kWait, kPass, kRefuse };

// What `peeked`, the first bytes that a connection has sent, tell of it when `expected` is the line that it
// must begin with.
LineVerdict JudgeRequestLine(std::string_view peeked, std::string_view expected);

// Belongs to the main context that it was made on.
class RequestLineGate {
 public:
  using Pass = std::function<void(GSocket*)>;

  // `pass` is called, on the gate's context, with each connection that begins with `expected`. `own`, the
  // ends of this process's own connections to the gate's server, outlives the gate.
  RequestLineGate(std::string expected, GMainContext* context, Pass pass, OwnEnds& own);
  ~RequestLineGate();
  RequestLineGate(const RequestLineGate&) = delete;
  RequestLineGate& operator=(const RequestLineGate&) = delete;

  // `peer` is the connection's remote end, as OwnEnds knows it; it names the connection in the log.
  void Wait(GSocket* socket, std::string peer);

 private:
  struct Waiting {
    RequestLineGate* gate;
    GPtr<GSocket> socket;
    std::string peer;
    bool own;
    GSource* watch = nullptr;
    AttachedSource deadline;
  };
  using Entry = std::list<Waiting>::iterator;

  static gboolean OnReadable(GSocket*, GIOCondition, gpointer waiting);
  void Judge(Entry waiting);
  void Close(Entry waiting, const char* why);
  void Remove(Entry waiting);

  const std::string expected_;
  GMainContext* context_;
  Pass pass_;
  OwnEnds& own_;
  std::list<Waiting> waiting_;  // oldest first
  size_t strangers_ = 0;        // of waiting_
  OncePerInterval refusals_;
};

}  // namespace orvik::upnp
