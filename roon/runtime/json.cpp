#include "roon/runtime/json.h"

#include <cstdlib>

#include "utility/c_ptr.h"
#include "utility/text.h"
#include "utility/utf8.h"

namespace orvik::roon {

RC__Json RC__json_parse(std::string_view text, json_error_t* error) {
  return RC__Json(json_loadb(text.empty() ? "" : text.data(), text.size(), 0, error));
}

std::string RC__json_text(const json_t* json, size_t flags) {
  const CPtr<char, std::free> text(json_dumps(json, flags));
  return std::string(TextOrEmpty(text.get()));
}

RC__Json RC__json_string(std::string_view text) { return RC__Json(json_string(RepairUtf8(text).c_str())); }

}  // namespace orvik::roon
