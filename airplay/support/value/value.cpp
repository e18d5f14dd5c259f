/*
 * Implements the property-list value and its insertion-ordered dictionary. A Dictionary keeps its
 * entries in one vector: Find scans it with ==, and Set relies on Find to keep keys unique.
 * FromEntries instead tracks the keys it has seen in a tree sorted by Order, which recurses
 * through nested arrays and dictionaries. Type, equality and hashing all work from the variant
 * inside Value.
 */
#include "airplay/support/value/value.h"

#include <algorithm>
#include <compare>
#include <set>
#include <utility>

#include "utility/overloaded.h"

namespace airplay {
namespace {

// A total order for finding repeated keys. Unlike a hash it leaves a peer no way to make the search slow:
// all NaNs count as one key, and dictionaries compare entry by entry.
std::weak_ordering Order(const Value& left, const Value& right);

std::weak_ordering OrderEntries(const DictionaryEntry& left, const DictionaryEntry& right) {
  const std::weak_ordering byKey = Order(left.key, right.key);
  return std::is_neq(byKey) ? byKey : Order(left.value, right.value);
}

template <typename T>
std::weak_ordering OrderAlike(const T& left, const T& right) {
  return left <=> right;
}
// The built-in <=> on doubles yields a partial ordering, which has no place for NaN and does not
// convert to weak_ordering. std::weak_order ranks NaN too and still treats -0.0 and 0.0 as equal.
std::weak_ordering OrderAlike(Real left, Real right) { return std::weak_order(left.value, right.value); }
std::weak_ordering OrderAlike(Date left, Date right) {
  return std::weak_order(left.absoluteTime, right.absoluteTime);
}
std::weak_ordering OrderAlike(const Array& left, const Array& right) {
  return std::lexicographical_compare_three_way(left.begin(), left.end(), right.begin(), right.end(), Order);
}
std::weak_ordering OrderAlike(const Dictionary& left, const Dictionary& right) {
  return std::lexicographical_compare_three_way(left.begin(), left.end(), right.begin(), right.end(),
                                                OrderEntries);
}

// Values holding the same alternative compare by content, others by kind. An integer and a Real
// are both kNumber, so the flag in the pair separates them: integer 1 gives (kNumber, false) and
// sorts before Real 1.0 with (kNumber, true). Without it they would count as equal.
std::weak_ordering Order(const Value& left, const Value& right) {
  const auto kind = [](const Value& value) { return std::pair(value.Type(), value.As<Real>() != nullptr); };
  return left.Visit([&]<typename T>(const T& content) -> std::weak_ordering {
    if (const T* other = right.As<T>()) return OrderAlike(content, *other);
    return kind(left) <=> kind(right);
  });
}

struct KeyLess {
  bool operator()(const Value* left, const Value* right) const { return std::is_lt(Order(*left, *right)); }
};

}  // namespace

// These are defaulted here because DictionaryEntry is still incomplete where the header declares
// the class, and the vector needs the full type to copy or destroy its elements.
Dictionary::Dictionary() = default;
Dictionary::Dictionary(const Dictionary&) = default;
Dictionary::Dictionary(Dictionary&&) noexcept = default;
Dictionary& Dictionary::operator=(const Dictionary&) = default;
Dictionary& Dictionary::operator=(Dictionary&&) noexcept = default;
Dictionary::~Dictionary() = default;

Dictionary::Dictionary(std::initializer_list<DictionaryEntry> entries) {
  for (const auto& [key, value] : entries) Set(key, value);
}

Dictionary Dictionary::FromEntries(std::vector<DictionaryEntry> entries) {
  Dictionary dictionary;
  // At most entries.size() entries are added, so the vector never reallocates and the key pointers
  // stay good.
  dictionary.entries_.reserve(entries.size());  // `seen` points into it.
  std::set<const Value*, KeyLess> seen;
  for (DictionaryEntry& entry : entries) {
    // The look-up uses the key in the source entry, but the set must store the address of the key
    // after its move into entries_. For keys a, b, a the third entry is skipped and the first a
    // keeps its value.
    if (!seen.contains(&entry.key)) seen.insert(&dictionary.entries_.emplace_back(std::move(entry)).key);
  }
  return dictionary;
}

const Value* Dictionary::Find(const Value& key) const {
  const auto entry = std::ranges::find(entries_, key, &DictionaryEntry::key);
  return entry == entries_.end() ? nullptr : &entry->value;
}

Value* Dictionary::Find(const Value& key) { return const_cast<Value*>(std::as_const(*this).Find(key)); }

Value& Dictionary::Set(Value key, Value value) {
  // An existing key keeps its position and only its value is replaced. The returned reference
  // points into entries_, so adding or removing an entry can invalidate it.
  if (Value* existing = Find(key)) return *existing = std::move(value);
  entries_.push_back({std::move(key), std::move(value)});
  return entries_.back().value;
}

bool Dictionary::Remove(const Value& key) {
  const auto entry = std::ranges::find(entries_, key, &DictionaryEntry::key);
  if (entry == entries_.end()) return false;
  entries_.erase(entry);
  return true;
}

size_t Dictionary::size() const { return entries_.size(); }
bool Dictionary::empty() const { return entries_.empty(); }
const DictionaryEntry* Dictionary::begin() const { return entries_.data(); }
const DictionaryEntry* Dictionary::end() const { return begin() + size(); }

bool Dictionary::operator==(const Dictionary& other) const {
  // Keys are unique, so equal sizes plus a match for each entry here leave no room for an extra
  // entry in `other`.
  return size() == other.size() && std::ranges::all_of(entries_, [&](const DictionaryEntry& entry) {
           const Value* value = other.Find(entry.key);
           return value && *value == entry.value;
         });
}

Value Value::FromUUID(const UUID& uuid) {
  Value value;
  value.value_ = uuid;
  return value;
}

CFTypeID Value::Type() const {
  using enum CFTypeID;
  // Indexed by the variant's alternative, so the two lists must change together. kNumber appears
  // twice, for int64_t and Real.
  constexpr CFTypeID kTypes[] = {kNull, kBoolean, kNumber, kNumber, kString,
                                 kData, kDate,    kUUID,   kArray,  kDictionary};
  return kTypes[value_.index()];
}

bool Value::operator==(const Value& other) const { return value_ == other.value_; }

size_t Value::Hash() const {
  const std::hash<std::string_view> hashText;
  return Visit(orvik::Overloaded{
      [](std::monostate) { return size_t{0}; },
      [](bool flag) { return size_t{flag}; },
      [](int64_t number) { return std::hash<int64_t>()(number); },
      [](Real real) { return std::hash<double>()(real.value); },
      [](Date date) { return std::hash<double>()(date.absoluteTime); },
      [&](const std::string& text) { return hashText(text); },
      [&](const Bytes& data) { return hashText(AsText(data)); },
      [&](const UUID& uuid) { return hashText(AsText(uuid)); },
      [](const Array& array) {
        size_t hash = array.size();
        // Multiplying by 31 at each step makes position count: two elements give (2 * 31 + h1) *
        // 31 + h2. Unsigned overflow just wraps.
        for (const Value& element : array) hash = hash * 31 + element.Hash();
        return hash;
      },
      [](const Dictionary& dictionary) {
        size_t hash = 0;
        // Entries are summed because equality ignores their order, and equal dictionaries must
        // hash alike.
        for (const auto& [key, value] : dictionary) hash += key.Hash() * 31 ^ value.Hash();
        return hash;
      },
  });
}

}  // namespace airplay
