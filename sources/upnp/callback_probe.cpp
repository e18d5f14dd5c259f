/*
 * Starts one non-blocking TCP connect and passes on the first outcome: the time-out, the socket
 * becoming writable, or an early result from Connect. Each of them ends in Finish, which empties
 * `done_`, so a later one does nothing. An early result goes through a zero-delay source, because
 * the caller is then still inside the constructor.
 */
#include "sources/upnp/callback_probe.h"

namespace orvik::upnp {
namespace {

constexpr int kHttpPort = 80;

}  // namespace

bool Unreached(const GError* error) {
  return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED) ||
         g_error_matches(error, G_IO_ERROR, G_IO_ERROR_HOST_UNREACHABLE) ||
         g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NETWORK_UNREACHABLE);
}

GPtr<GSocketAddress> CallbackAddress(const std::string& url) {
  const auto parsed = Adopt(g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr));
  const char* host = parsed ? g_uri_get_host(parsed.get()) : nullptr;
  // A host name is not looked up: it gives null here, and so no address.
  const auto address = Adopt(host ? g_inet_address_new_from_string(host) : nullptr);
  if (!address) return {};
  // The port is -1 where the URL has none, which then becomes 80.
  const int port = g_uri_get_port(parsed.get());
  return Adopt(g_inet_socket_address_new(address.get(), port > 0 ? port : kHttpPort));
}

CallbackProbe::CallbackProbe(const std::string& url, std::chrono::milliseconds timeout, Done done)
    : done_(std::move(done)), context_(g_main_context_get_thread_default()) {
  timeout_ = RunAfter(
      timeout, [this] { Finish(Result::kUnknown); }, context_);
  Connect(url);
}

CallbackProbe::~CallbackProbe() {
  // Finish destroys the source but keeps this reference to it; destroying it a second time does no
  // harm.
  if (!watch_) return;
  g_source_destroy(watch_);
  g_source_unref(watch_);
}

void CallbackProbe::Connect(const std::string& url) {
  const auto socket_address = CallbackAddress(url);
  if (!socket_address) return FinishSoon(Result::kUnknown);
  socket_ = Adopt(g_socket_new(g_socket_address_get_family(socket_address.get()), G_SOCKET_TYPE_STREAM,
                               G_SOCKET_PROTOCOL_TCP, nullptr));
  if (!socket_) return FinishSoon(Result::kUnknown);
  // Makes g_socket_connect return at once with G_IO_ERROR_PENDING instead of holding up the main
  // context.
  g_socket_set_blocking(socket_.get(), false);
  GPtr<GError> error;
  if (g_socket_connect(socket_.get(), socket_address.get(), nullptr, Out(error)))
    return FinishSoon(Result::kReached);
  if (!g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_PENDING))
    return FinishSoon(Unreached(error.get()) ? Result::kRefused : Result::kUnknown);
  watch_ = g_socket_create_source(socket_.get(), G_IO_OUT, nullptr);
  g_source_set_callback(watch_, G_SOURCE_FUNC(&CallbackProbe::OnReady), this, nullptr);
  g_source_attach(watch_, context_);
}

gboolean CallbackProbe::OnReady(GSocket* socket, GIOCondition, gpointer self) {
  GPtr<GError> error;
  const bool reached = g_socket_check_connect_result(socket, Out(error));
  static_cast<CallbackProbe*>(self)->Finish(reached                  ? Result::kReached
                                            : Unreached(error.get()) ? Result::kRefused
                                                                     : Result::kUnknown);
  return G_SOURCE_REMOVE;
}

void CallbackProbe::FinishSoon(Result result) {
  // Takes the slot of the time-out, which has no use once the result is known.
  timeout_ = RunAfter(
      std::chrono::milliseconds(0), [this, result] { Finish(result); }, context_);
}

// `done` may destroy this, so nothing here is touched after it.
void CallbackProbe::Finish(Result result) {
  if (!done_) return;
  timeout_.Cancel();
  if (watch_) g_source_destroy(watch_);
  if (socket_) g_socket_close(socket_.get(), nullptr);
  // Moved into a local, the function stays alive even if it destroys this object.
  const Done done = std::move(done_);
  done_ = nullptr;
  done(result);
}

}  // namespace orvik::upnp
