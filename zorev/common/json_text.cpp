// Json to text: the only file that sees the JSON library.

#include <fmt/core.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "zorev/common/json.h"

namespace quarn {
namespace {

std::string quote(const std::string& text) {
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void append(std::string& out, const Json& value) {
  const char* separator = "";
  if (value.isObject()) {
    out += '{';
    for (const auto& [key, member] : value.asObject()) {
      out.append(std::exchange(separator, ", ")).append(quote(key)).append(": ");
      append(out, member);
    }
    out += '}';
  } else if (value.isArray()) {
    out += '[';
    for (const Json& item : value.asArray()) append(out.append(std::exchange(separator, ", ")), item);
    out += ']';
  } else if (value.isString()) {
    out += quote(value.asString());
  } else if (value.isBool()) {
    out += value.asBool() ? "true" : "false";
  } else if (value.isNumber() && std::isfinite(value.asDouble())) {
    out += fmt::format("{:.17g}", value.asDouble());
  } else {
    out += "null";
  }
}

}  // namespace

std::string Json::dump() const {
  std::string out;
  append(out, *this);
  return out;
}

}  // namespace quarn
