#include "spotify/playback/report/timer_step_log.h"

#include <algorithm>
#include <utility>

#include "spotify/connection/ap_send.h"
#include "spotify/core/log.h"
#include "spotify/core/print.h"
#include "spotify/core/sp_api.h"
#include "spotify/playback/device/device_config.h"

namespace orvik::spotify {
namespace {

// Anybody on the network can cause a line through ZeroConf, and all of them must fit the send buffer at once.
constexpr size_t kMaxBacklogLines = 16;

}  // namespace

void TimerStepLog::apconn_timerstep_log(std::string_view name, bool is_first, bool is_last,
                                        std::string_view login_id) {
  if (!sequence_open_ && !is_first) {
    if (!is_last) SP_LOG(kLogError, "not ongoing, not is_first, not is_last for %.*s", SP_TEXT_ARGS(name));
    return;
  }
  if (sequence_open_ && is_first) WriteLine("login_lost", false, true, login_id_);
  WriteLine(name, is_first, is_last, login_id.empty() ? login_id_.view() : login_id);
  sequence_open_ = !is_last;
}

void TimerStepLog::apconn_send_timerstep_backlog() {
  for (const std::string& line : std::exchange(backlog_, {})) apsend_log_raw(line);
}

void TimerStepLog::OnLoggedIn() {
  logged_in_ = true;
  apconn_send_timerstep_backlog();
  apconn_timerstep_log("logged_in", false, true);
}

void TimerStepLog::WriteLine(std::string_view name, bool is_first, bool is_last, std::string_view login_id) {
  // The id is the app's text and must not add fields or lines.
  std::string id(login_id);
  std::replace_if(
      id.begin(), id.end(), [](unsigned char c) { return c < ' ' || c == 0x7f; }, ' ');

  char line[256];
  if (!util_snprintf(line, "TimerStep\t1\tgaia_play\tconnect:%s:%s:%s:NOT_LOGGED_IN:%s\t%d\t%d\t%s\t%D",
                     devcfg_device_type_name(), devcfg_brand_name(), devcfg_model_name(), id, int{is_first},
                     int{is_last}, name, static_cast<int64_t>(SpGetServerTime()))) {
    return;
  }
  if (logged_in_) {
    apsend_log_raw(line);
  } else if (backlog_.size() < kMaxBacklogLines) {
    backlog_.emplace_back(line);
  }
}

}  // namespace orvik::spotify
