#include "spotify/tests/fake_network.h"

#include <algorithm>
#include <stdexcept>

#include "spotify/core/errors.h"

namespace orvik::spotify {
namespace {

using Handle = SpSocketHandle*;

FakeNetwork& Network(void* context) { return *static_cast<FakeNetwork*>(context); }
FakeNetwork::Socket& Of(Handle handle) { return *static_cast<FakeNetwork::Socket*>(handle->entry); }

int Read(Handle handle, uint8_t* buffer, size_t size, size_t* count, void*) {
  Bytes& incoming = Of(handle).incoming;
  if (incoming.empty() && Of(handle).peer_closed) return kSpApiEndOfStream;
  *count = std::min(size, incoming.size());
  std::copy_n(incoming.begin(), *count, buffer);
  incoming.erase(incoming.begin(), incoming.begin() + *count);
  return 0;
}

int Write(Handle handle, const uint8_t* data, size_t length, size_t* count, void*) {
  ByteWriter::Appending(Of(handle).outgoing).Put(ByteView(data, *count = length));
  return 0;
}

int WriteTo(Handle handle, const uint8_t* data, size_t length, const SpNativeAddress* address, size_t* count,
            void* context) {
  Of(handle).datagrams.emplace_back(Network(context).now_ms, Bytes(data, data + (*count = length)));
  const std::optional<SpSocketAddress> to = address ? FromNative(*address->get()) : std::nullopt;
  Of(handle).datagrams_to.push_back(to ? AddressText(*to) + ':' + std::to_string(to->port) : "?");
  return 0;
}

int ReadFrom(Handle handle, uint8_t* buffer, size_t size, const SpNativeAddress** sender, size_t* count,
             void*) {
  FakeNetwork::Socket& socket = Of(handle);
  *count = 0;
  if (socket.incoming_datagrams.empty()) return 0;
  const auto& [from, datagram] = socket.incoming_datagrams.front();
  *count = std::min(size, datagram.size());
  std::copy_n(datagram.begin(), *count, buffer);
  socket.last_sender = ToNative(from);
  *sender = &socket.last_sender;
  socket.incoming_datagrams.pop_front();
  return 0;
}

int Close(Handle handle, void* context) {
  Of(handle).open = false;
  Of(handle).closed_ms = Network(context).now_ms;
  return 0;
}

int Readable(Handle handle, void*) {
  const FakeNetwork::Socket& socket = Of(handle);
  return !socket.incoming.empty() || socket.peer_closed || !socket.backlog.empty() ||
         !socket.incoming_datagrams.empty();
}

}  // namespace

FakeNetwork::Socket& FakeNetwork::Open(kSpSocketKind kind, Handle* out) {
  Socket& socket = sockets.emplace_back(Socket{.kind = kind, .opened_ms = now_ms});
  socket.handle.entry = &socket;
  *out = &socket.handle;
  return socket;
}

SpSocketHALCallbacks FakeNetwork::SocketHooks() {
  SpSocketHALCallbacks hooks{.close = Close,
                             .read = Read,
                             .write = Write,
                             .read_from = ReadFrom,
                             .write_to = WriteTo,
                             .readable = Readable};
  hooks.create = [](kSpSocketFamily, kSpSocketKind kind, int, Handle* out, void* context) {
    Network(context).Open(kind, out);
    return 0;
  };
  hooks.bind = [](Handle handle, uint16_t* port, void*) {
    Of(handle).bound_port = *port;
    return 0;
  };
  hooks.connect = [](Handle handle, const SpSocketAddress* address, void* context) {
    Of(handle).peer = Network(context).looked_up_ + ':' + std::to_string(address->port);
    return 0;
  };
  hooks.accept = [](Handle listener, int, Handle* out, SpSocketAddress* peer, void* context) {
    if (Network(context).out_of_descriptors) {
      ++Network(context).failed_accepts;
      return kSpApiFailed;
    }
    const Waiting waiting = Of(listener).backlog.front();
    Of(listener).backlog.pop_front();
    Socket& accepted = Network(context).Open(kSpSocketStream, out);
    accepted.accepted = true;
    ByteWriter::Appending(accepted.incoming).Put(waiting.sent);
    *peer = waiting.from;
    return 0;
  };
  hooks.local_addresses = [](SpSocketAddress* addresses, size_t* count, void* context) {
    addresses[0] = Network(context).local_address;
    *count = 1;
  };
  hooks.address = [](const SpSocketAddress* address, void* context) -> const SpNativeAddress* {
    return &(Network(context).converted_address = ToNative(*address));
  };
  hooks.set_option = [](Handle, kSpSocket, const void*, void*) { return 0; };
  hooks.listen = [](Handle, int, void*) { return 0; };
  hooks.error = [](Handle, void*) { return 0; };
  hooks.writable = [](Handle, void*) { return 1; };
  hooks.pump = [](int, void*) { return 0; };
  return hooks;
}

SpDnsHALCallbacks FakeNetwork::DnsHook() {
  return {[](const char* host_name, SpSocketAddress*, void* context) {
    Network(context).looked_up_ = host_name;
    return 0;
  }};
}

std::vector<FakeNetwork::Socket*> FakeNetwork::Connections() {
  std::vector<Socket*> connections;
  for (Socket& socket : sockets) {
    if (!socket.peer.empty()) connections.push_back(&socket);
  }
  return connections;
}

FakeNetwork::Socket& FakeNetwork::BoundTo(uint16_t port) {
  for (Socket& socket : sockets) {
    if (socket.open && socket.bound_port == port) return socket;
  }
  throw std::runtime_error("nothing is bound to the port");
}

}  // namespace orvik::spotify
