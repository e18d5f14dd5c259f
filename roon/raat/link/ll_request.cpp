#include "roon/raat/link/ll_request.h"

#include "roon/raat/status.h"
#include "roon/runtime/saturate.h"
#include "utility/text.h"

namespace orvik::roon {
namespace {

RC__Json with_status(const char* status) { return RC__Json(json_pack("{ss}", "status", status)); }

RC__Json invalid_json(const json_error_t& error) {
  return RC__Json(json_pack("{sssosisisi}", "status", "InvalidJson", "text",
                            RC__json_string(error.text).release(), "line", error.line, "column", error.column,
                            "position", error.position));
}

RC__Json get_info(RAAT__Info& info) {
  RC__Json values(json_object());
  RAAT__info_foreach(info, [&](const std::string& key, const std::string& value) {
    return json_object_set_new(values.get(), key.c_str(), RC__json_string(value).release());
  });
  return RC__Json(json_pack("{ssso}", "status", "Success", "info", values.release()));
}

RC__Json get_log(const json_t* request, RAAT__Log& log) {
  const json_t* minimum = json_object_get(request, "min_seq");
  RC__Json entries(json_array());
  const auto append = [&](const RC__LogEntry& entry) {
    json_array_append_new(
        entries.get(),
        json_pack("{sisssIso}", "seq", entry.sequence, "level", RAAT__LogLevelString(entry.level), "time",
                  json_int_t{entry.time_us}, "text", RC__json_string(entry.text).release()));
  };
  RAAT__log_iterate(log, json_is_number(minimum) ? saturating_cast<int32_t>(json_number_value(minimum)) : -1,
                    append);
  return RC__Json(json_pack("{ssso}", "status", "Success", "entries", entries.release()));
}

std::optional<std::string> optional_text(const json_t* request, const char* key) {
  const char* text = RC__json_member_text(request, key);
  return text ? std::optional<std::string>(text) : std::nullopt;
}

LlRequestResult load_script(const json_t* request, RAAT__Log& log) {
  auto text = optional_text(request, "script");
  if (!text) return {.answer = with_status("NotFound"), .log_request = false};
  RAAT__Script script{
      .name = json_object_get(request, "name") ? optional_text(request, "name") : "<unknown>",
      .module = optional_text(request, "module"),
      .text = std::move(*text),
  };
  RAAT__LOG(&log, kTrace, "[server] new script with name=%s module=%s",
            script.name.value_or("(null)").c_str(), script.module.value_or("(null)").c_str());
  return {.answer = std::move(script), .log_request = false};
}

}  // namespace

LlRequestResult ev_request(std::string_view text, RAAT__Log& log, RAAT__Info& info) {
  json_error_t error;
  const RC__Json request = RC__json_parse(text, &error);
  if (!request) return {invalid_json(error)};

  const std::string_view name = TextOrEmpty(RC__json_member_text(request.get(), "request"));
  if (name == "get_info") return {get_info(info)};
  if (name == "get_log")
    return {.answer = get_log(request.get(), log), .log_request = false, .log_response = false};
  if (name == "load_script") return load_script(request.get(), log);
  if (name == "clear_log") {
    RAAT__log_clear(log);
    return {with_status("Success")};
  }
  return {with_status("NotImplemented")};
}

RC__Json make_script_response(RC__Status status, const std::optional<std::string>& message) {
  if (status == RC__STATUS_SUCCESS) return with_status("Success");
  const bool is_script_error = status == RAAT__SESSION_STATUS_INVALID_SCRIPT;
  RC__Json response = with_status(is_script_error ? "ScriptError" : "UnexpectedError");
  if (message) json_object_set_new(response.get(), "message", RC__json_string(*message).release());
  if (!is_script_error)
    json_object_set_new(response.get(), "code", json_string(RC__status_to_string(status)));
  return response;
}

}  // namespace orvik::roon
