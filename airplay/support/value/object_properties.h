#pragma once

#include <functional>

#include "airplay/support/base/serial_queue.h"
#include "airplay/support/text/printf.h"
#include "airplay/support/value/conversions.h"

namespace airplay {

// Reaches an object's named properties and commands on the object's own queue.

using CFObjectFlags = uint32_t;
constexpr CFObjectFlags kCFObjectFlags_None = 0;
constexpr CFObjectFlags kCFObjectFlags_Direct = 0x1;  // Call on this thread, without the queue.
constexpr CFObjectFlags kCFObjectFlags_Async = 0x8;   // Setting only: post, and drop the status.

// These capture their object: by shared_ptr wherever the call may be asynchronous.
using CFObjectCopyPropertyFunc = std::function<std::optional<Value>(
    CFObjectFlags flags, std::string_view property, ValueView qualifier, OSStatus* err)>;
using CFObjectSetPropertyFunc = std::function<OSStatus(CFObjectFlags flags, std::string_view property,
                                                       ValueView qualifier, ValueView value)>;
using CFObjectControlFunc =
    std::function<OSStatus(CFObjectFlags flags, std::string_view command, ValueView qualifier,
                           DictionaryView params, std::optional<Dictionary>* response)>;
using CFObjectControlResponseFunc = std::function<void(OSStatus status, DictionaryView response)>;

// `copy` is always given a status to write, whether or not the caller wants it.
std::optional<Value> CFObjectCopyProperty(SerialQueue& queue, const CFObjectCopyPropertyFunc& copy,
                                          CFObjectFlags flags, std::string_view property, ValueView qualifier,
                                          OSStatus* err = nullptr);
OSStatus CFObjectSetProperty(SerialQueue& queue, const CFObjectSetPropertyFunc& set, CFObjectFlags flags,
                             std::string_view property, ValueView qualifier, ValueView value);

// `respond`, if given, runs on `responseQueue`, or on `queue` when there is none.
OSStatus CFObjectControlAsync(SerialQueue& queue, CFObjectControlFunc control, CFObjectFlags flags,
                              std::string_view command, ValueView qualifier, DictionaryView params,
                              SerialQueueRef responseQueue = nullptr,
                              CFObjectControlResponseFunc respond = {});

// One property of one object, for the typed forms below.
template <typename Function>
struct CFObjectProperty {
  SerialQueue& queue;
  Function function;
  CFObjectFlags flags;
  std::string_view name;
  ValueView qualifier;
};
using CFObjectReadableProperty = CFObjectProperty<CFObjectCopyPropertyFunc>;
using CFObjectWritableProperty = CFObjectProperty<CFObjectSetPropertyFunc>;

int64_t CFObjectGetPropertyInt64Sync(const CFObjectReadableProperty& property, OSStatus* err = nullptr);
double CFObjectGetPropertyDoubleSync(const CFObjectReadableProperty& property, OSStatus* err = nullptr);
std::optional<std::string> CFObjectGetPropertyCStringSync(const CFObjectReadableProperty& property,
                                                          size_t bufferSize = kNoSizeLimit,
                                                          OSStatus* err = nullptr);

OSStatus CFObjectSetPropertyCString(const CFObjectWritableProperty& property, std::string_view text);
OSStatus CFObjectSetPropertyData(const CFObjectWritableProperty& property, ByteView bytes);
OSStatus CFObjectSetPropertyDouble(const CFObjectWritableProperty& property, double number);
OSStatus CFObjectSetPropertyInt64(const CFObjectWritableProperty& property, int64_t number);

// The format is that of plist_builder.h.
OSStatus CFObjectSetPropertyV(const CFObjectWritableProperty& property, std::string_view format,
                              FormatArgs args);
template <typename... Args>
OSStatus CFObjectSetPropertyF(const CFObjectWritableProperty& property, std::string_view format,
                              const Args&... args) {
  return CFObjectSetPropertyV(property, format, MakeFormatArgs(args...));
}

}  // namespace airplay
