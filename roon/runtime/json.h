#pragma once

#include <jansson.h>

#include <memory>
#include <string>
#include <string_view>

namespace orvik::roon {

struct RC__JsonRelease {
  void operator()(json_t* json) const { json_decref(json); }
};

// One reference to a JSON value.
using RC__Json = std::unique_ptr<json_t, RC__JsonRelease>;

// Null when the text is not a JSON object or array; `error` then says why.
RC__Json RC__json_parse(std::string_view text, json_error_t* error = nullptr);

std::string RC__json_text(const json_t* json, size_t flags = 0);

// JSON strings must be UTF-8, which scripts' texts and cut log lines need not be; this repairs them.
RC__Json RC__json_string(std::string_view text);

// Null when the member is absent or not a string.
inline const char* RC__json_member_text(const json_t* object, const char* key) {
  return json_string_value(json_object_get(object, key));
}

}  // namespace orvik::roon
