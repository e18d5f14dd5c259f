#include "zorev/playback/events/zorev_event_send_task.h"

#include "zorev/common/log.h"
#include "zorev/util/httpclient/http_client.h"

namespace quarn {

ZorevEventSendTask::ZorevEventSendTask(const std::string& base_url, const std::string& batch,
                                       const std::string& client_id, const std::string& access_token)
    : request_(HttpRequest::Method::POST, base_url + "/api/events", {},
               {"content-type: application/json", "x-zorev-token: " + client_id,
                "Authorization: Bearer " + access_token},
               batch) {}

void ZorevEventSendTask::execute() {
  HttpClient client(/*keepalive=*/true);
  response_ = client.request(request_, stopToken());
  if (response_.status_code != http_status::kOk) {
    QUARN_LOG_WARN("Continue event sending result: {}", response_.status_code);
  }
}

}  // namespace quarn
