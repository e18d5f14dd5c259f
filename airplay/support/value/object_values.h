/*
 * Declares typed getters and setters for an object known only by two callbacks, one that copies a
 * value and one that sets it. The getters convert what the copy callback returns, and the setters
 * wrap their argument in a Value and return the set callback's status unchanged. Both callbacks
 * must hold a function, because calling an empty std::function throws.
 */
#pragma once

#include <functional>

#include "airplay/support/value/conversions.h"

namespace airplay {

// The conversions of conversions.h for an object that is reached through a pair of callbacks.
// Without a value a getter gives a neutral result and the callback's status, or kNotFoundErr if that was 0.

using CFObjectCopyValue_f = std::function<std::optional<Value>(const Value& key, OSStatus* err)>;
using CFObjectSetValue_f = std::function<OSStatus(const Value& key, const Value& value)>;

// A value of another type than `type` is reported as kTypeErr and not returned. Pass
// CFTypeID::kAny to accept whatever the callback gives.
std::optional<Value> CFObjectCopyTypedValue(const CFObjectCopyValue_f& copy, const Value& key, CFTypeID type,
                                            OSStatus* err = nullptr);
int64_t CFObjectGetInt64(const CFObjectCopyValue_f& copy, const Value& key, OSStatus* err = nullptr);
int64_t CFObjectGetInt64Ranged(const CFObjectCopyValue_f& copy, const Value& key, int64_t minimum,
                               int64_t maximum, OSStatus* err = nullptr);
double CFObjectGetDouble(const CFObjectCopyValue_f& copy, const Value& key, OSStatus* err = nullptr);
// `err` tells only how the lookup went, not whether the value could be turned into text.
std::string CFObjectGetCString(const CFObjectCopyValue_f& copy, const Value& key,
                               size_t bufferSize = kNoSizeLimit, OSStatus* err = nullptr);
std::optional<std::string> CFObjectCopyCString(const CFObjectCopyValue_f& copy, const Value& key,
                                               OSStatus* err = nullptr);
// `buffer` is zeroed over its whole length first, whatever the outcome.
ByteView CFObjectGetBytes(const CFObjectCopyValue_f& copy, const Value& key, MutableByteView buffer,
                          OSStatus* err = nullptr);
// The result owns its bytes, so the caller need not know a size beforehand as with
// CFObjectGetBytes.
std::optional<Bytes> CFObjectCopyBytes(const CFObjectCopyValue_f& copy, const Value& key,
                                       OSStatus* err = nullptr);
uint64_t CFObjectGetHardwareAddress(const CFObjectCopyValue_f& copy, const Value& key,
                                    MutableByteView address, OSStatus* err = nullptr);
// The status is the return value here. `uuid` is reset to zeros at the start, so its old content
// is lost on failure too.
OSStatus CFObjectGetUUID(const CFObjectCopyValue_f& copy, const Value& key, const UUID* base, UUID& uuid);

inline OSStatus CFObjectSetValue(const CFObjectSetValue_f& set, const Value& key, const Value& value) {
  return set(key, value);
}
inline OSStatus CFObjectSetInt64(const CFObjectSetValue_f& set, const Value& key, int64_t number) {
  // The number becomes a temporary Value that lives only until the callback returns, so a callback
  // that keeps it must copy it.
  return set(key, number);
}
inline OSStatus CFObjectSetDouble(const CFObjectSetValue_f& set, const Value& key, double number) {
  return set(key, number);
}
inline OSStatus CFObjectSetBytes(const CFObjectSetValue_f& set, const Value& key, ByteView bytes) {
  return set(key, Value::Data(bytes));
}
// Gives kFormatErr, without calling `set`, if the text cannot be made into a string.
OSStatus CFObjectSetCString(const CFObjectSetValue_f& set, const Value& key, std::string_view text);
// Stores the address as text, not as data. If no text can be made of it the result is kSizeErr.
OSStatus CFObjectSetHardwareAddress(const CFObjectSetValue_f& set, const Value& key, ByteView address);
OSStatus CFObjectSetUUIDString(const CFObjectSetValue_f& set, const Value& key, ByteView uuid,
                               const UUID* base = nullptr, uint32_t flags = 0);

}  // namespace airplay
