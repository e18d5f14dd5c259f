#include "airplay/receiver/wire/server_info_json.h"

#include <cmath>

#include "utility/text.h"

namespace airplay {
namespace {

constexpr size_t kMaxLength = 1023;

std::string Quote(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += static_cast<uint8_t>(c) < ' ' ? orvik::StringPrintf("\\u%04x", c) : std::string(1, c);
  }
  return quoted + '"';
}

std::string ToJSON(const Value& value) {
  if (const auto* flag = value.As<bool>()) return *flag ? "true" : "false";
  if (const auto* integer = value.As<int64_t>()) return std::to_string(*integer);
  if (const auto* real = value.As<Real>()) {
    return std::isfinite(real->value) ? std::to_string(real->value) : "0";
  }
  const auto* text = value.As<std::string>();
  return Quote(text ? *text : "?");
}

}  // namespace

std::string MakeServerInfoJSON(const Dictionary& info) {
  std::string json = "{\n\"version\": 170907";
  for (const auto& [key, value] : info) {
    if (const auto* name = key.As<std::string>()) json += ",\n" + Quote(*name) + ": " + ToJSON(value);
  }
  json += "\n}";
  return json.size() <= kMaxLength ? json : R"({"error": true})";
}

}  // namespace airplay
