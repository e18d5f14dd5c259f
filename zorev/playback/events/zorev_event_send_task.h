#pragma once

#include <string>

#include "zorev/framework/thread_pool.h"
#include "zorev/util/httpclient/http_request.h"
#include "zorev/util/httpclient/http_response.h"

namespace quarn {

// Posts one batch of events, once. The server's certificate is always verified.
class ZorevEventSendTask : public ThreadPool::ITask {
 public:
  ZorevEventSendTask(const std::string& base_url, const std::string& batch, const std::string& client_id,
                     const std::string& access_token);

  void execute() override;
  const HttpRequest& getRequest() const { return request_; }
  // Status 0 until `execute` has returned.
  const HttpResponse& getResponse() const { return response_; }

 private:
  const HttpRequest request_;
  HttpResponse response_;
};

}  // namespace quarn
