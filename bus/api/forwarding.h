#pragma once

// How a flat function reaches its object and hands the result back.

#include <functional>
#include <optional>
#include <string>

#include "bus/api/handle_registry.h"
#include "utility/expect.h"
#include "utility/utf8.h"

namespace orvik {

template <typename Object>
std::shared_ptr<Object> Find(OVDBusHandle handle) {
  if constexpr (std::is_same_v<Object, OVDBusClient>) {
    auto client = HandleRegistry::Instance().GetClient(handle);
    OVK_EXPECT(client != nullptr);
    return client;
  } else {
    auto component = HandleRegistry::Instance().GetComponent(handle);
    OVK_EXPECT(component != nullptr);
    return component;
  }
}

// Calls a method of the handle's client or component, with the registry's mutex released. Without the object
// the result is false, nothing or idle.
template <typename Method, typename Object, typename... Values>
auto Call(OVDBusHandle handle, Method Object::*method, const Values&... values) {
  using Result = std::invoke_result_t<decltype(method), Object&, const Values&...>;
  const auto object = Find<Object>(handle);
  return object ? std::invoke(method, *object, values...) : Result{};
}

template <typename T>
bool Store(const std::optional<T>& result, T* out) {
  if (result) *out = *result;
  return result.has_value();
}

inline bool StoreText(const std::optional<std::string>& result, size_t size, char* buffer) {
  if (result) CopyUtf8(*result, {buffer, size});
  return result.has_value();
}

}  // namespace orvik
