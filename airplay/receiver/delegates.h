#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string_view>

#include "airplay/support/base/status.h"
#include "airplay/support/value/value.h"

// The platform object, its servers and their sessions reach the application by name: what they cannot
// answer themselves goes to the application's delegate for that object.

namespace airplay {

// A property may be known and still have no value. An unknown one is kNotHandledErr.
struct PropertyAnswer {
  std::optional<Value> value;
  OSStatus status = kNoErr;
};

inline const PropertyAnswer kPropertyNotHandled = {std::nullopt, kNotHandledErr};

// Every hook is optional.
struct PropertyDelegate {
  std::function<PropertyAnswer(std::string_view property, ValueView qualifier)> copyProperty_f;
  std::function<OSStatus(std::string_view property, ValueView qualifier, const Value& value)> setProperty_f;
  // `response` is null when none is wanted.
  std::function<OSStatus(std::string_view command, ValueView qualifier, DictionaryView params,
                         Dictionary* response)>
      control_f;
};

// Lets one delegate hook run at a time, on its caller's thread. A hook may call back into the receiver.
class DelegateQueue {
 public:
  PropertyAnswer CopyProperty(const PropertyDelegate& delegate, std::string_view property,
                              ValueView qualifier) {
    const std::lock_guard lock(mutex_);
    return delegate.copyProperty_f ? delegate.copyProperty_f(property, qualifier) : PropertyAnswer{};
  }

  OSStatus SetProperty(const PropertyDelegate& delegate, std::string_view property, ValueView qualifier,
                       const Value& value) {
    const std::lock_guard lock(mutex_);
    return delegate.setProperty_f ? delegate.setProperty_f(property, qualifier, value) : kNotHandledErr;
  }

  OSStatus Control(const PropertyDelegate& delegate, std::string_view command, ValueView qualifier,
                   DictionaryView params, Dictionary* response) {
    const std::lock_guard lock(mutex_);
    return delegate.control_f ? delegate.control_f(command, qualifier, params, response) : kNotHandledErr;
  }

 private:
  std::recursive_mutex mutex_;
};

}  // namespace airplay
