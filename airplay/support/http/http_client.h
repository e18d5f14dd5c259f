#pragma once

#include <functional>

#include "airplay/support/http/http_connection.h"

namespace airplay {

// Sends requests to one peer over one connection, one at a time, and in event mode also receives "EVENT/1.0"
// messages. It ends for good with its first error, but connects again after a close that it asked for. It
// lives on its queue and, once it has a connection, keeps itself alive until it ends: call
// HTTPClientInvalidate when done with it.
class HTTPClient;
using HTTPClientRef = std::shared_ptr<HTTPClient>;

// Called on the client's queue.
struct HTTPClientDelegate {
  std::any context;
  std::function<void(OSStatus reason)> invalidated_f;
  std::function<void(HTTPMessage& event)> handleEvent_f;
};

// Sees each message that was sent or received.
struct HTTPClientDebugDelegate {
  std::function<void(std::string_view header, ByteView body)> sendMessage_f;
  std::function<void(std::string_view header, ByteView body)> receiveMessage_f;
};

// Apart from the event flag, these become the flags of the connection.
using HTTPClientFlags = uint32_t;
constexpr HTTPClientFlags kHTTPClientFlag_P2P = 0x1;
constexpr HTTPClientFlags kHTTPClientFlag_SuppressUnusable = 0x2;
constexpr HTTPClientFlags kHTTPClientFlag_BoundInterface = 0x8;
constexpr HTTPClientFlags kHTTPClientFlag_Events = 0x10;
constexpr HTTPClientFlags kHTTPClientFlag_NonLinkLocal = 0x100;

HTTPClientRef HTTPClientCreate();
HTTPClientRef HTTPClientCreateWithSocket(orvik::UniqueFd sock);

// The setters are for the time before the first message.
void HTTPClientSetDestination(HTTPClient& client, std::string_view destination, int defaultPort);
void HTTPClientSetDispatchQueue(HTTPClient& client, SerialQueueRef queue);
void HTTPClientSetFlags(HTTPClient& client, HTTPClientFlags flags, HTTPClientFlags mask);
void HTTPClientSetKeepAlive(HTTPClient& client, int idleSeconds, int maxProbes);
void HTTPClientSetTimeout(HTTPClient& client, int seconds);
void HTTPClientSetLogging(HTTPClient& client, LogCategory& category);
void HTTPClientSetConnectionLogging(HTTPClient& client, LogCategory& category);
void HTTPClientSetDelegate(HTTPClient& client, HTTPClientDelegate delegate);
void HTTPClientSetDebugDelegate(HTTPClient& client, HTTPClientDebugDelegate delegate);
void HTTPClientSetTransportDelegate(HTTPClient& client, NetTransportRef transport);

const std::any& HTTPClientGetDelegateContext(const HTTPClient& client);
OSStatus HTTPClientGetPeerAddress(HTTPClient& client, sockaddr_ip& address);

// From any thread. When its completion runs, the message holds the response and its `status`.
// A message without a header sends nothing and completes when its turn comes.
OSStatus HTTPClientSendMessage(HTTPClient& client, HTTPMessageRef message);

// Not on the client's queue. An HTTP status outside 200-299 comes back as kHTTPStatusErrorBase plus that
// status.
OSStatus HTTPClientSendMessageSync(HTTPClient& client, HTTPMessageRef message);

// Once the pending messages are done, ends the client and gives the open socket to `handler`.
OSStatus HTTPClientDetach(HTTPClient& client, HTTPDetachHandler handler);

// Ends the client with kCanceledErr.
void HTTPClientInvalidate(HTTPClient& client);

}  // namespace airplay
