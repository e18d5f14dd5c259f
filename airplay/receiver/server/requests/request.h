#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "airplay/receiver/server/connection.h"
#include "airplay/support/http/http_message.h"

namespace airplay {

// Returned by a handler whose answer waits for the sender on another of its ports. The connection meanwhile
// reads nothing, and the queue serves every other connection.
constexpr HTTPStatus kHTTPStatus_Pending = 0;

// One request on a receiver connection, with the means to answer it.
//
// A handler returns an HTTP status. With 200 the response goes out as the handler has left it; with any
// other it goes out empty; with kHTTPStatus_Pending it goes out through a PendingRequest. Handlers run on the
// server's HTTP queue.
class Request {
 public:
  Request(AirPlayReceiverConnection& receiverConnection, const HTTPMessage& requestMessage)
      : connection(receiverConnection),
        server(connection.server),
        header(requestMessage.header),
        body(requestMessage.Body()),
        response(*connection.httpCnx.responseMsg) {}

  // For "%##a".
  const sockaddr_ip* peer() const { return &connection.httpCnx.peerAddr; }

  std::string_view ContentType() const { return header.Field("Content-Type").value_or(""); }
  bool HasContentType(std::string_view type) const;
  bool HasPlistContentType() const;
  bool PathEndsWith(std::string_view suffix) const;

  // The body as a binary property list. No body counts as an empty dictionary.
  std::optional<Dictionary> BodyDictionary(OSStatus* err = nullptr) const;

  // Each sets the response's body and gives the status to return.
  HTTPStatus Answer(std::string_view contentType, ByteView bytes);
  HTTPStatus AnswerPlist(const Value& plist);

  AirPlayReceiverConnection& connection;
  AirPlayReceiverServer& server;
  const HTTPHeader& header;
  const ByteView body;
  HTTPMessage& response;
};

// The means to answer a request later, from any task on the HTTP queue. It keeps the connection alive.
class PendingRequest {
 public:
  explicit PendingRequest(const Request& request);

  // Rebuilds the request, has `answer` finish it as a handler would and sends the response; does nothing on
  // a connection that has closed meanwhile.
  void Answer(const std::function<HTTPStatus(Request&)>& answer) const;

 private:
  std::shared_ptr<AirPlayReceiverConnection> connection_;
  HTTPConnectionRef http_;
};

}  // namespace airplay
