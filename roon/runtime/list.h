#pragma once

// The runtime's list is std::list. Making and destroying one are the language's own.

#include <algorithm>
#include <iterator>
#include <list>
#include <optional>
#include <utility>

namespace orvik::roon {

template <typename T>
using RC__List = std::list<T>;

template <typename T>
using RC__ListNode = typename RC__List<T>::iterator;

template <typename T>
void RC__list_push(RC__List<T>& list, T data) {
  list.push_back(std::move(data));
}

template <typename T>
void RC__list_prepend(RC__List<T>& list, T data) {
  list.push_front(std::move(data));
}

// Removes and returns the first element.
template <typename T>
std::optional<T> RC__list_shift(RC__List<T>& list) {
  if (list.empty()) return std::nullopt;
  std::optional<T> first(std::move(list.front()));
  list.pop_front();
  return first;
}

// Removes and returns the last element.
template <typename T>
std::optional<T> RC__list_pop(RC__List<T>& list) {
  if (list.empty()) return std::nullopt;
  std::optional<T> last(std::move(list.back()));
  list.pop_back();
  return last;
}

// Inserts behind `node`, or at the front when there is none.
template <typename T>
void RC__list_insert_after(RC__List<T>& list, std::optional<RC__ListNode<T>> node, T data) {
  list.insert(node ? std::next(*node) : list.begin(), std::move(data));
}

// Inserts in front of `node`, or at the end when there is none.
template <typename T>
void RC__list_insert_before(RC__List<T>& list, std::optional<RC__ListNode<T>> node, T data) {
  list.insert(node.value_or(list.end()), std::move(data));
}

template <typename T, typename Matches>
std::optional<RC__ListNode<T>> RC__list_find(RC__List<T>& list, Matches matches) {
  const auto node = std::ranges::find_if(list, matches);
  return node == list.end() ? std::nullopt : std::optional(node);
}

template <typename T, typename Matches>
bool RC__list_contains(const RC__List<T>& list, Matches matches) {
  return std::ranges::any_of(list, matches);
}

template <typename T>
void RC__list_reverse(RC__List<T>& list) {
  list.reverse();
}

template <typename T>
void RC__list_remove(RC__List<T>& list, RC__ListNode<T> node) {
  list.erase(node);
}

// Removes the first element whose `key` equals `value`, and says whether there was one.
template <typename T, typename Value, typename Key = std::identity>
bool RC__list_remove_by_data(RC__List<T>& list, const Value& value, Key key = {}) {
  const auto node = std::ranges::find(list, value, key);
  if (node == list.end()) return false;
  list.erase(node);
  return true;
}

template <typename T>
const T* RC__list_get_nth_data(const RC__List<T>& list, size_t index) {
  return index < list.size() ? &*std::next(list.begin(), index) : nullptr;
}

// Stops at, and returns, the first result that is not 0.
template <typename T, typename Visit>
int RC__list_foreach(const RC__List<T>& list, Visit visit) {
  for (const T& data : list) {
    if (const int result = visit(data)) return result;
  }
  return 0;
}

// Empties the list, then hands each former element to `consume`, which may use the list again.
template <typename T, typename Consume>
void RC__list_foreach_remove(RC__List<T>& list, Consume consume) {
  for (T& data : std::exchange(list, {})) consume(data);
}

template <typename T, typename Transform>
void RC__list_map(RC__List<T>& list, Transform transform) {
  std::ranges::transform(list, list.begin(), transform);
}

template <typename T, typename Keep>
void RC__list_filter(RC__List<T>& list, Keep keep) {
  list.remove_if([&](const T& data) { return !keep(data); });
}

// The copying forms append to `to`.
template <typename T>
void RC__list_copy(const RC__List<T>& from, RC__List<T>& to) {
  to.insert(to.end(), from.begin(), from.end());
}

template <typename T, typename U, typename Transform>
void RC__list_map_copy(const RC__List<T>& from, RC__List<U>& to, Transform transform) {
  std::ranges::transform(from, std::back_inserter(to), transform);
}

template <typename T, typename Keep>
void RC__list_filter_copy(const RC__List<T>& from, RC__List<T>& to, Keep keep) {
  std::ranges::copy_if(from, std::back_inserter(to), keep);
}

}  // namespace orvik::roon
