#pragma once

#include <glib-object.h>

#include <functional>
#include <utility>

#include "utility/glib_ptr.h"

namespace orvik {

// A handler of a GObject signal, disconnected when this goes. It keeps the object alive until then.
class SignalConnection {
 public:
  SignalConnection() = default;
  SignalConnection(gpointer instance, gulong id) : instance_(Retain(G_OBJECT(instance))), id_(id) {}
  SignalConnection(SignalConnection&&) = default;
  SignalConnection& operator=(SignalConnection&& other) noexcept {
    Disconnect();
    instance_ = std::move(other.instance_);
    id_ = other.id_;
    return *this;
  }
  ~SignalConnection() { Disconnect(); }

  void Disconnect() {
    if (const auto instance = std::move(instance_)) g_signal_handler_disconnect(instance.get(), id_);
  }

 private:
  GPtr<GObject> instance_;
  gulong id_ = 0;
};

namespace internal {

template <typename Result, typename... Arguments>
SignalConnection Connect(gpointer instance, const char* signal, std::function<Result(Arguments...)> handler) {
  using Handler = decltype(handler);
  const auto call = +[](gpointer, Arguments... arguments, gpointer data) -> Result {
    return (*static_cast<Handler*>(data))(arguments...);
  };
  const auto release = [](gpointer data, GClosure*) { delete static_cast<Handler*>(data); };
  return {instance, g_signal_connect_data(instance, signal, reinterpret_cast<GCallback>(call),
                                          new Handler(std::move(handler)), release, G_CONNECT_DEFAULT)};
}

}  // namespace internal

// Connects a lambda whose parameters and result are exactly the signal's own (gboolean, not bool), less
// the instance and the user data. The lambda outlives any emission in progress.
template <typename Handler>
[[nodiscard]] SignalConnection ConnectSignal(gpointer instance, const char* signal, Handler handler) {
  return internal::Connect(instance, signal, std::function(std::move(handler)));
}

}  // namespace orvik
