#include "zorev/common/json.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace quarn {

Json::Json(std::string text) : value_(std::make_shared<const std::string>(std::move(text))) {}
Json::Json(Array items) : value_(std::make_shared<const Array>(std::move(items))) {}
Json::Json(Object members) : value_(std::make_shared<const Object>(std::move(members))) {}

Json::Json(const Json&) = default;
Json& Json::operator=(const Json&) = default;
Json::~Json() = default;

// A value that has been moved from is null.
Json::Json(Json&& other) noexcept { value_.swap(other.value_); }

Json& Json::operator=(Json&& other) noexcept {
  Json taken(std::move(other));
  value_.swap(taken.value_);
  return *this;
}

template <typename T>
const T& Json::sharedOrEmpty() const {
  static const T kEmpty;
  const auto* shared = std::get_if<Shared<T>>(&value_);
  return shared ? **shared : kEmpty;
}

bool Json::asBool() const { return isBool() && std::get<bool>(value_); }

double Json::asDouble() const { return isNumber() ? std::get<double>(value_) : 0.0; }

int32_t Json::asInt() const {
  using Limits = std::numeric_limits<int32_t>;
  return static_cast<int32_t>(std::clamp<double>(asDouble(), Limits::min(), Limits::max()));
}

const std::string& Json::asString() const { return sharedOrEmpty<std::string>(); }
const Json::Array& Json::asArray() const { return sharedOrEmpty<Array>(); }
const Json::Object& Json::asObject() const { return sharedOrEmpty<Object>(); }

std::vector<std::string> Json::asStrings() const {
  std::vector<std::string> texts;
  for (const Json& item : asArray()) texts.push_back(item.asString());
  return texts;
}

const Json& Json::operator[](std::string_view key) const {
  static const Json kNull;
  const Object& members = asObject();
  const auto member = members.find(key);
  return member == members.end() ? kNull : member->second;
}

bool Json::operator==(const Json& other) const {
  if (value_.index() != other.value_.index()) return false;
  if (isString()) return asString() == other.asString();
  if (isArray()) return asArray() == other.asArray();
  if (isObject()) return asObject() == other.asObject();
  return value_ == other.value_;
}

}  // namespace quarn
