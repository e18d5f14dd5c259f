#pragma once

// Whether an event subscriber's callback still takes connections: a TCP connection to its address, closed as
// soon as it is made. An app that was killed without unsubscribing leaves callbacks that refuse. Belongs to
// the main context that it was made on; once it has gone, nothing more is called.

#include <gio/gio.h>

#include <chrono>
#include <functional>
#include <string>

#include "utility/glib_ptr.h"
#include "utility/glib_source.h"

namespace orvik::upnp {

// The connection was refused, or there is no way to the host: nothing reached the other end.
bool Unreached(const GError* error);

// The socket address of an HTTP callback that names its host by its address; none for any other.
GPtr<GSocketAddress> CallbackAddress(const std::string& url);

class CallbackProbe {
 public:
  enum class Result { kReached, kRefused, kUnknown };
  using Done = std::function<void(Result)>;

  // `url` names its host by its address. `done` is called once, on the context, never from inside this call;
  // it may destroy this.
  CallbackProbe(const std::string& url, std::chrono::milliseconds timeout, Done done);
  ~CallbackProbe();
  CallbackProbe(const CallbackProbe&) = delete;
  CallbackProbe& operator=(const CallbackProbe&) = delete;

 private:
  static gboolean OnReady(GSocket* socket, GIOCondition, gpointer self);
  void Connect(const std::string& url);
  void Finish(Result result);
  void FinishSoon(Result result);

  Done done_;
  GMainContext* context_;
  GPtr<GSocket> socket_;
  GSource* watch_ = nullptr;
  AttachedSource timeout_;
};

}  // namespace orvik::upnp
