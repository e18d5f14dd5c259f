#pragma once

#include <optional>
#include <string_view>
#include <variant>

#include "roon/raat/info.h"
#include "roon/raat/session.h"
#include "roon/runtime/json.h"

namespace orvik::roon {

// The JSON requests that the server answers itself.
struct LlRequestResult {
  // The response, or a script whose outcome will be the response.
  std::variant<RC__Json, RAAT__Script> answer;
  // Logs and scripts are too long to be copied into the log.
  bool log_request = true;
  bool log_response = true;
};

LlRequestResult ev_request(std::string_view text, RAAT__Log& log, RAAT__Info& info);

RC__Json make_script_response(RC__Status status, const std::optional<std::string>& message);

}  // namespace orvik::roon
