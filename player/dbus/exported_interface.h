#pragma once

#include <gio/gio.h>

#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "utility/glib_signal.h"

namespace orvik {

// The answer to a method call.
class Reply {
 public:
  // Success without values.
  Reply() = default;
  // Success. The arguments are g_variant_new's, and make a tuple.
  template <typename... Values>
  static Reply With(const char* format, Values... values) {
    Reply reply;
    reply.values_ = Retain(g_variant_new(format, values...));
    return reply;
  }
  static Reply InvalidArgs(const char* message) { return Reply(G_DBUS_ERROR_INVALID_ARGS, message); }
  static Reply Failed(const char* message) { return Reply(G_DBUS_ERROR_FAILED, message); }

  void Send(GDBusMethodInvocation* invocation) const;

 private:
  Reply(GDBusError code, const char* message) : error_(g_error_new_literal(G_DBUS_ERROR, code, message)) {}

  GPtr<GVariant> values_;
  GPtr<GError> error_;
};

// Says, by a method's name, whether the component that it was called on may use it.
using MethodGuard = std::function<bool(const char* method)>;

// Keeps a generated skeleton on the bus and hands its method calls, on the main loop, to member functions.
class ExportedInterface {
 public:
  // Takes over the skeleton. A failed export is logged.
  ExportedInterface(gpointer skeleton, GDBusConnection* connection, const std::string& path);
  ExportedInterface(const ExportedInterface&) = delete;
  ExportedInterface& operator=(const ExportedInterface&) = delete;
  ~ExportedInterface();

  // `method` takes exactly the generated signal's arguments, and returns a Reply, or nothing for a plain
  // success. A call that the guard refuses is answered with "Component is not master".
  template <typename Server, typename Result, typename... Arguments>
  void Serve(const char* signal, Server* server, Result (Server::*method)(Arguments...),
             MethodGuard guard = nullptr) {
    const auto handler = [=](GDBusMethodInvocation* invocation, Arguments... arguments) -> gboolean {
      Reply reply;
      if (guard && !guard(g_dbus_method_invocation_get_method_name(invocation))) {
        reply = Reply::InvalidArgs("Component is not master");
      } else if constexpr (std::is_void_v<Result>) {
        (server->*method)(arguments...);
      } else {
        reply = (server->*method)(arguments...);
      }
      reply.Send(invocation);
      return TRUE;
    };
    handlers_.push_back(ConnectSignal(skeleton_.get(), signal, handler));
  }

  // Announces changed properties now, rather than on the main loop's next pass. From any thread.
  void Flush() const { g_dbus_interface_skeleton_flush(skeleton_.get()); }

 private:
  const GPtr<GDBusInterfaceSkeleton> skeleton_;
  const bool exported_;
  std::vector<SignalConnection> handlers_;
};

}  // namespace orvik
