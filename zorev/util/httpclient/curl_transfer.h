#pragma once

#include <chrono>
#include <string>

#include "zorev/util/httpclient/http_request.h"
#include "zorev/util/httpclient/http_response.h"

namespace quarn {

class HttpSession;

// What a client decides about its transfers.
struct TransferOptions {
  bool server_verification = true;
  std::string ca_path;  // A directory of certificates, or a file of them.
  std::string user_agent;
  std::chrono::seconds timeout{0};         // For the whole transfer; 0 for none.
  std::chrono::seconds silence_limit{30};  // For connecting, and for going without a byte.
};

// Performs `request` once on the session's handle, and leaves nothing of it set there.
//
// URLs and header lines come from any peer on the network. A scheme other than http and https, or a line
// break inside a header line, fails the transfer before anything is sent.
HttpResponse curlTransfer(HttpSession& session, const HttpRequest& request, const TransferOptions& options);

}  // namespace quarn
