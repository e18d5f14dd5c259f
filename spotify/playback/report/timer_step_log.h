#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "spotify/core/fixed_text.h"

namespace orvik::spotify {

// Tells the service the steps of a login, one text line each. Lines from before the login are kept until it
// has succeeded. The access-point connection owns it.
class TimerStepLog {
 public:
  // A sequence runs from a first step to a last one; a step that is both stands alone. An empty `login_id`
  // means that of the current credentials.
  void apconn_timerstep_log(std::string_view name, bool is_first, bool is_last,
                            std::string_view login_id = {});
  void apconn_send_timerstep_backlog();

  void set_login_id(std::string_view login_id) { login_id_ = login_id; }
  // Uploads the backlog and ends the sequence with "logged_in".
  void OnLoggedIn();
  void OnLoggedOut() { logged_in_ = false; }

 private:
  void WriteLine(std::string_view name, bool is_first, bool is_last, std::string_view login_id);

  FixedText<65> login_id_;
  bool logged_in_ = false;
  bool sequence_open_ = false;
  std::vector<std::string> backlog_;
};

}  // namespace orvik::spotify
