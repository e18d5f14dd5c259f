#pragma once

#include <concepts>
#include <initializer_list>
#include <optional>
#include <string>
#include <variant>

#include "airplay/support/base/bytes.h"

namespace airplay {

class Value;
struct DictionaryEntry;
using Array = std::vector<Value>;

// Seconds since 2001-01-01 00:00:00 UTC.
struct Date {
  double absoluteTime = 0;

  bool operator==(const Date&) const = default;
};

// A floating-point number that remembers its precision for the encoders.
struct Real {
  double value = 0;
  bool single = false;

  bool operator==(const Real& other) const { return value == other.value; }
};

// Maps any value to a value and keeps the order of insertion. Look-up is linear: these are small.
class Dictionary {
 public:
  Dictionary();
  Dictionary(std::initializer_list<DictionaryEntry> entries);
  Dictionary(const Dictionary&);
  Dictionary(Dictionary&&) noexcept;
  Dictionary& operator=(const Dictionary&);
  Dictionary& operator=(Dictionary&&) noexcept;
  ~Dictionary();

  // For decoders: fast whatever the keys are, and the first of equal keys wins.
  static Dictionary FromEntries(std::vector<DictionaryEntry> entries);

  // The results last until the dictionary is next changed.
  const Value* Find(const Value& key) const;
  Value* Find(const Value& key);
  Value& Set(Value key, Value value);

  bool Contains(const Value& key) const { return Find(key) != nullptr; }
  bool Remove(const Value& key);

  size_t size() const;
  bool empty() const;
  const DictionaryEntry* begin() const;
  const DictionaryEntry* end() const;

  // Order does not count.
  bool operator==(const Dictionary& other) const;

 private:
  std::vector<DictionaryEntry> entries_;
};

// The kinds of Value, in the order of its alternatives. kAny, where a type is asked for, accepts all.
enum class CFTypeID {
  kAny,
  kNull,
  kBoolean,
  kNumber,
  kString,
  kData,
  kDate,
  kUUID,
  kArray,
  kDictionary,
  // Classes that have an id but never travel in a Value.
  kHTTPMessage,
  kNetworkChangeListener,
  kPairingSession,
};

// One property-list value. Copies are deep and share nothing, so they may cross threads.
// Beware that Array{x} is an array holding x, even when x is itself an Array.
class Value {
 public:
  Value() = default;  // The null object.
  Value(std::same_as<bool> auto value) : value_(value) {}
  template <std::integral Integer>
  requires(!std::same_as<Integer, bool>) Value(Integer value) : value_(static_cast<int64_t>(value)) {}
  Value(double value) : value_(Real{value, false}) {}
  Value(float value) : value_(Real{value, true}) {}
  Value(const char* text) : value_(std::string(text)) {}
  Value(std::string_view text) : value_(std::string(text)) {}
  Value(std::string text) : value_(std::move(text)) {}
  Value(Bytes data) : value_(std::move(data)) {}
  Value(Date date) : value_(date) {}
  Value(Array array) : value_(std::move(array)) {}
  Value(Dictionary dictionary) : value_(std::move(dictionary)) {}
  Value(std::nullptr_t) = delete;

  static Value Data(ByteView bytes) { return ToBytes(bytes); }
  static Value FromUUID(const UUID& uuid);

  CFTypeID Type() const;
  bool IsNull() const { return Type() == CFTypeID::kNull; }

  // Null unless the value holds a T: bool, int64_t, Real, std::string, Bytes, Date, UUID, Array or
  // Dictionary.
  template <typename T>
  const T* As() const {
    return std::get_if<T>(&value_);
  }
  template <typename T>
  T* As() {
    return std::get_if<T>(&value_);
  }

  // Calls `visitor` with what the value holds; the null object is std::monostate.
  template <typename Visitor>
  decltype(auto) Visit(Visitor&& visitor) const {
    return std::visit(std::forward<Visitor>(visitor), value_);
  }

  // An integer never equals a floating-point number.
  bool operator==(const Value& other) const;
  size_t Hash() const;

 private:
  std::variant<std::monostate, bool, int64_t, Real, std::string, Bytes, Date, UUID, Array, Dictionary> value_;
};

struct DictionaryEntry {
  Value key;
  Value value;
};

struct ValueHash {
  size_t operator()(const Value& value) const { return value.Hash(); }
};

// A parameter that is a borrowed value or none.
class ValueView {
 public:
  ValueView() = default;
  ValueView(const Value* value) : value_(value) {}
  ValueView(const Value& value) : value_(&value) {}
  ValueView(const std::optional<Value>& value) : value_(value ? &*value : nullptr) {}

  explicit operator bool() const { return value_ != nullptr; }
  const Value& operator*() const { return *value_; }
  const Value* operator->() const { return value_; }
  const Value* get() const { return value_; }
  std::optional<Value> Copy() const { return value_ ? std::optional(*value_) : std::nullopt; }

  template <typename T>
  const T* As() const {
    return value_ ? value_->As<T>() : nullptr;
  }

 private:
  const Value* value_ = nullptr;
};

// A parameter that is a borrowed dictionary or none. A value of another kind counts as none.
class DictionaryView {
 public:
  DictionaryView() = default;
  DictionaryView(std::nullptr_t) {}
  DictionaryView(const Dictionary* dictionary) : dictionary_(dictionary) {}
  DictionaryView(const Dictionary& dictionary) : dictionary_(&dictionary) {}
  DictionaryView(const std::optional<Dictionary>& dictionary)
      : dictionary_(dictionary ? &*dictionary : nullptr) {}
  DictionaryView(ValueView value) : dictionary_(value.As<Dictionary>()) {}
  DictionaryView(const Value* value) : DictionaryView(ValueView(value)) {}
  DictionaryView(const Value& value) : DictionaryView(ValueView(value)) {}
  DictionaryView(const std::optional<Value>& value) : DictionaryView(ValueView(value)) {}

  explicit operator bool() const { return dictionary_ != nullptr; }
  const Dictionary& operator*() const { return *dictionary_; }
  const Dictionary* operator->() const { return dictionary_; }
  const Value* Find(const Value& key) const { return dictionary_ ? dictionary_->Find(key) : nullptr; }
  std::optional<Dictionary> Copy() const { return dictionary_ ? std::optional(*dictionary_) : std::nullopt; }

 private:
  const Dictionary* dictionary_ = nullptr;
};

}  // namespace airplay
