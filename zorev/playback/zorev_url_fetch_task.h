#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zorev/common/server_info.h"
#include "zorev/framework/thread_pool.h"
#include "zorev/playback/playback_info.h"
#include "zorev/util/httpclient/http_client.h"

namespace quarn {

// Turns a ZOREV media id into a stream: exchanges the app's token for a streaming token unless it is given
// one, then asks the content server for the playback information.
//
// Cancelling does not interrupt it. Read the outcome once `execute` has returned.
class ZorevUrlFetchTask : public ThreadPool::ITask {
 public:
  struct Request {
    ServerInfo server;
    std::string clientId;
    std::string mediaId;
    std::string token;  // the streaming token of an earlier fetch, if there is one
    uint32_t mediaType = 0;
  };

  struct Result {
    std::optional<PlaybackInfo> playback_info;  // nothing if the fetch failed
    std::string token;                          // for the next fetch; empty if the switch failed
  };

  // The app's token in an access record; empty if it holds none.
  static std::string appTokenOf(const ServerInfo& server);
  // The debug console's "servererr token|fetch SUBSTATUS". It stores a fake answer that no fetch consults.
  static std::string debugServerErr(const std::vector<std::string>& args);

  explicit ZorevUrlFetchTask(Request request) : request_(std::move(request)) {}

  void enableServerVerification(bool enable) { http_client_.enableServerVerification(enable); }
  void execute() override;

  Result getResult() const { return {playback_info_, request_.token}; }
  // Of the last request made; status 0 if none was.
  const HttpResponse& getResponse() const { return response_; }

 private:
  bool executeSwitchToken(const std::string& app_token);
  bool executeGetStreamUrl();
  HttpRequest buildTokenSwitchUrlRequest(const std::string& app_token) const;
  HttpRequest buildStreamUrlRequest() const;

  Request request_;
  HttpClient http_client_{/*keepalive=*/true};
  HttpResponse response_;
  std::optional<PlaybackInfo> playback_info_;
};

}  // namespace quarn
