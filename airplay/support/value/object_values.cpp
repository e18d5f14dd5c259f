/*
 * Reads and writes the values of an object that is reached only through a copy and a set callback.
 * Each getter looks its value up through CFObjectCopyTypedValue, which settles one status for the
 * lookup, and then hands the value to a conversion. The setters that build text go the other way:
 * they create the string first and call the callback only if that worked. Nothing is kept between
 * calls.
 */
#include "airplay/support/value/object_values.h"

#include <algorithm>

#include "airplay/support/base/status_or.h"
#include "airplay/support/value/strings.h"

namespace airplay {
namespace {

template <typename Convert>
auto ConvertCopy(const CFObjectCopyValue_f& copy, const Value& key, OSStatus* err, Convert convert) {
  // kAny lets a value of a different type through, so that the conversion decides what it can make
  // of it.
  const auto value = CFObjectCopyTypedValue(copy, key, CFTypeID::kAny, err);
  // The conversion runs even without a value, because it supplies the neutral result. It then gets
  // no err, so it cannot overwrite the status that the lookup has just stored there.
  return convert(value, value ? err : nullptr);
}

}  // namespace

// An error from the callback wins over a value returned with it: the value is dropped. The type
// must match exactly, as nothing is converted here.
std::optional<Value> CFObjectCopyTypedValue(const CFObjectCopyValue_f& copy, const Value& key, CFTypeID type,
                                            OSStatus* err) {
  OSStatus status = kNoErr;
  auto value = copy(key, &status);
  if (status != kNoErr || !value)
    return WithStatus(err, status != kNoErr ? status : kNotFoundErr, std::nullopt);
  if (type != CFTypeID::kAny && value->Type() != type) return WithStatus(err, kTypeErr, std::nullopt);
  return WithStatus(err, kNoErr, std::move(value));
}

int64_t CFObjectGetInt64(const CFObjectCopyValue_f& copy, const Value& key, OSStatus* err) {
  return ConvertCopy(copy, key, err, CFGetInt64);
}
double CFObjectGetDouble(const CFObjectCopyValue_f& copy, const Value& key, OSStatus* err) {
  return ConvertCopy(copy, key, err, CFGetDouble);
}
std::optional<std::string> CFObjectCopyCString(const CFObjectCopyValue_f& copy, const Value& key,
                                               OSStatus* err) {
  return ConvertCopy(copy, key, err, CFCopyCString);
}
std::optional<Bytes> CFObjectCopyBytes(const CFObjectCopyValue_f& copy, const Value& key, OSStatus* err) {
  return ConvertCopy(copy, key, err, CFCopyData);
}

int64_t CFObjectGetInt64Ranged(const CFObjectCopyValue_f& copy, const Value& key, int64_t minimum,
                               int64_t maximum, OSStatus* err) {
  return ConvertCopy(copy, key, err, [&](ValueView value, OSStatus* out) {
    return CFGetInt64Ranged(value, minimum, maximum, out);
  });
}

std::string CFObjectGetCString(const CFObjectCopyValue_f& copy, const Value& key, size_t bufferSize,
                               OSStatus* err) {
  // The conversion is given no err, so the caller's status describes the lookup alone.
  return CFGetCString(CFObjectCopyTypedValue(copy, key, CFTypeID::kAny, err), bufferSize);
}

ByteView CFObjectGetBytes(const CFObjectCopyValue_f& copy, const Value& key, MutableByteView buffer,
                          OSStatus* err) {
  // Cleared before the lookup, so that no earlier content of the buffer survives a failed one.
  std::ranges::fill(buffer, 0);
  return ConvertCopy(copy, key, err,
                     [&](ValueView value, OSStatus* out) { return CFGetData(value, buffer, out); });
}

uint64_t CFObjectGetHardwareAddress(const CFObjectCopyValue_f& copy, const Value& key,
                                    MutableByteView address, OSStatus* err) {
  return ConvertCopy(copy, key, err, [&](ValueView value, OSStatus* out) {
    return CFGetHardwareAddress(value, address, out);
  });
}

OSStatus CFObjectGetUUID(const CFObjectCopyValue_f& copy, const Value& key, const UUID* base, UUID& uuid) {
  OSStatus status = kNoErr;
  uuid = {};
  const auto value = CFObjectCopyTypedValue(copy, key, CFTypeID::kAny, &status);
  // An empty value implies that status is already an error, since the lookup turns a missing value
  // with status 0 into kNotFoundErr.
  return value ? CFGetUUIDEx(value, base, &uuid) : status;
}

OSStatus CFObjectSetCString(const CFObjectSetValue_f& set, const Value& key, std::string_view text) {
  const auto string = CFStringCreateWithBytes(text);
  // Text that cannot become a string is refused before the callback runs, so the object stays
  // untouched.
  return string ? set(key, *string) : kFormatErr;
}

OSStatus CFObjectSetHardwareAddress(const CFObjectSetValue_f& set, const Value& key, ByteView address) {
  const auto text = CFCreateHardwareAddressString(address);
  return text ? set(key, *text) : kSizeErr;
}

OSStatus CFObjectSetUUIDString(const CFObjectSetValue_f& set, const Value& key, ByteView uuid,
                               const UUID* base, uint32_t flags) {
  const auto text = CFCreateUUIDString(uuid, base, flags);
  return text ? set(key, *text) : kUnknownErr;
}

}  // namespace airplay
