// Json to and from text: the only file that sees the JSON library.

#include <fmt/core.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <utility>

#include "zorev/common/json.h"

namespace quarn {
namespace {

// Builds a value from the parser's events without recursion. The method names are the library's.
class Builder {
 public:
  bool null() { return add(nullptr); }
  bool boolean(bool value) { return add(value); }
  bool number_integer(int64_t value) { return add(value); }
  bool number_unsigned(uint64_t value) { return add(value); }
  bool number_float(double value, const std::string&) { return add(value); }
  bool string(std::string& text) { return add(std::move(text)); }
  bool binary(nlohmann::json::binary_t&) { return false; }
  bool start_object(size_t) { return open(true); }
  bool start_array(size_t) { return open(false); }
  bool end_object() { return add(close().members); }
  bool end_array() { return add(close().items); }

  bool key(std::string& key) {
    open_.back().key = std::move(key);
    return true;
  }

  // The library's own message quotes the input, which may be a token.
  bool parse_error(size_t position, const std::string&, const nlohmann::json::exception&) {
    error_ = fmt::format("syntax error at byte {}", position);
    return false;
  }

  Json take() { return std::move(result_); }
  const std::string& error() const { return error_; }

 private:
  struct Container {
    bool is_object;
    Json::Array items;
    Json::Object members;
    std::string key;
  };

  bool open(bool is_object) {
    if (open_.size() == Json::kMaxDepth) {
      error_ = "nested too deeply";
      return false;
    }
    open_.push_back({.is_object = is_object});
    return true;
  }

  Container close() {
    Container closed = std::move(open_.back());
    open_.pop_back();
    return closed;
  }

  bool add(Json value) {
    if (open_.empty()) {
      result_ = std::move(value);
    } else if (Container& parent = open_.back(); parent.is_object) {
      parent.members.insert_or_assign(std::move(parent.key), std::move(value));
    } else {
      parent.items.push_back(std::move(value));
    }
    return true;
  }

  std::vector<Container> open_;
  Json result_;
  std::string error_;
};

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

std::optional<Json> Json::parse(std::string_view text, std::string* error) {
  Builder builder;
  if (nlohmann::json::sax_parse(text.begin(), text.end(), &builder)) return builder.take();
  if (error) *error = builder.error();
  return std::nullopt;
}

std::string Json::dump() const {
  std::string out;
  append(out, *this);
  return out;
}

}  // namespace quarn
