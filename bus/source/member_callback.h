#pragma once

namespace orvik {
namespace internal {

template <auto Method>
struct MemberCallback;

template <typename Result, typename Class, typename... Arguments, Result (Class::*Method)(Arguments...)>
struct MemberCallback<Method> {
  static Result Call(Arguments... arguments, void* data) {
    return (static_cast<Class*>(data)->*Method)(arguments...);
  }
};

}  // namespace internal

// A member function as an entry of a libovdbus callback table whose `data` is the object:
//
//   {.on_volume = kCallback<&Source::on_volume>, .data = this}
template <auto Method>
inline constexpr auto kCallback = &internal::MemberCallback<Method>::Call;

}  // namespace orvik
