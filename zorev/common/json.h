#pragma once

#include <concepts>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace quarn {

// An immutable JSON value. Copies are cheap and may be shared between threads.
//
// Reads are lenient and never throw: a missing member, or a value of another type than the one asked for,
// reads as null, 0, false or empty. So `body["packet"]["requestId"].asInt()` is safe on any input.
class Json {
 public:
  using Array = std::vector<Json>;
  using Object = std::map<std::string, Json, std::less<>>;

  static constexpr size_t kMaxDepth = 200;

  // Nothing for text that is not standard JSON or nests deeper than kMaxDepth; `error` then gets the reason,
  // which never quotes the text.
  static std::optional<Json> parse(std::string_view text, std::string* error = nullptr);

  Json() = default;
  Json(std::nullptr_t) {}
  Json(std::same_as<bool> auto value) : value_(value) {}
  // Every number is a double, so integers are exact up to 2^53.
  template <typename T>
  requires(std::is_arithmetic_v<T> && !std::is_same_v<T, bool>) Json(T value)
      : value_(static_cast<double>(value)) {}
  Json(const char* text) : Json(std::string(text)) {}
  Json(std::string_view text) : Json(std::string(text)) {}
  Json(std::string text);
  Json(Array items);
  Json(Object members);

  Json(const Json&);
  Json(Json&&) noexcept;
  Json& operator=(const Json&);
  Json& operator=(Json&&) noexcept;
  ~Json();

  bool isNull() const { return holds<std::monostate>(); }
  bool isBool() const { return holds<bool>(); }
  bool isNumber() const { return holds<double>(); }
  bool isString() const { return holds<Shared<std::string>>(); }
  bool isArray() const { return holds<Shared<Array>>(); }
  bool isObject() const { return holds<Shared<Object>>(); }

  bool asBool() const;
  double asDouble() const;
  // Cuts the fraction off and saturates.
  int32_t asInt() const;
  const std::string& asString() const;
  const Array& asArray() const;
  const Object& asObject() const;
  // The elements of an array, each read as a text.
  std::vector<std::string> asStrings() const;

  const Json& operator[](std::string_view key) const;

  // The compact text that every peer gets: sorted keys, ", " and ": ", numbers as by "%.17g". Bytes that are
  // not UTF-8 become U+FFFD.
  std::string dump() const;

  bool operator==(const Json& other) const;

 private:
  template <typename T>
  using Shared = std::shared_ptr<const T>;

  template <typename T>
  bool holds() const {
    return std::holds_alternative<T>(value_);
  }
  template <typename T>
  const T& sharedOrEmpty() const;

  std::variant<std::monostate, bool, double, Shared<std::string>, Shared<Array>, Shared<Object>> value_;
};

}  // namespace quarn
