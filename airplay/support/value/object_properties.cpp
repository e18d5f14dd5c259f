#include "airplay/support/value/object_properties.h"

#include "airplay/support/value/plist_builder.h"
#include "airplay/support/value/strings.h"

namespace airplay {
namespace {

std::optional<Value> Copy(const CFObjectReadableProperty& property, OSStatus* err) {
  return CFObjectCopyProperty(property.queue, property.function, property.flags, property.name,
                              property.qualifier, err);
}

OSStatus Set(const CFObjectWritableProperty& property, const Value& value) {
  return CFObjectSetProperty(property.queue, property.function, property.flags, property.name,
                             property.qualifier, value);
}

}  // namespace

std::optional<Value> CFObjectCopyProperty(SerialQueue& queue, const CFObjectCopyPropertyFunc& copy,
                                          CFObjectFlags flags, std::string_view property, ValueView qualifier,
                                          OSStatus* err) {
  OSStatus status = kNoErr;
  const auto call = [&] { return copy(flags, property, qualifier, &status); };
  auto value = (flags & kCFObjectFlags_Direct) ? call() : queue.Sync(call);
  SetStatus(err, status);
  return value;
}

OSStatus CFObjectSetProperty(SerialQueue& queue, const CFObjectSetPropertyFunc& set, CFObjectFlags flags,
                             std::string_view property, ValueView qualifier, ValueView value) {
  const auto call = [&] { return set(flags, property, qualifier, value); };
  if (flags & kCFObjectFlags_Direct) return call();
  if (!(flags & kCFObjectFlags_Async)) return queue.Sync(call);
  queue.Async([set, flags, property = std::string(property), qualifier = qualifier.Copy(),
               value = value.Copy()] { set(flags, property, qualifier, value); });
  return kNoErr;
}

OSStatus CFObjectControlAsync(SerialQueue& queue, CFObjectControlFunc control, CFObjectFlags flags,
                              std::string_view command, ValueView qualifier, DictionaryView params,
                              SerialQueueRef responseQueue, CFObjectControlResponseFunc respond) {
  queue.Async([=, command = std::string(command), qualifier = qualifier.Copy(), params = params.Copy()] {
    std::optional<Dictionary> response;
    const OSStatus status = control(flags, command, qualifier, params, &response);
    if (!respond) return;
    if (!responseQueue) return respond(status, response);
    responseQueue->Async([respond, status, response = std::move(response)] { respond(status, response); });
  });
  return kNoErr;
}

int64_t CFObjectGetPropertyInt64Sync(const CFObjectReadableProperty& property, OSStatus* err) {
  const auto value = Copy(property, err);
  return value ? CFGetInt64(value, err) : 0;
}

double CFObjectGetPropertyDoubleSync(const CFObjectReadableProperty& property, OSStatus* err) {
  const auto value = Copy(property, err);
  return value ? CFGetDouble(value, err) : 0;
}

std::optional<std::string> CFObjectGetPropertyCStringSync(const CFObjectReadableProperty& property,
                                                          size_t bufferSize, OSStatus* err) {
  const auto value = Copy(property, err);
  return value ? std::optional(CFGetCString(value, bufferSize)) : std::nullopt;
}

OSStatus CFObjectSetPropertyCString(const CFObjectWritableProperty& property, std::string_view text) {
  const auto string = CFStringCreateWithBytes(text);
  return string ? Set(property, *string) : kUnknownErr;
}

OSStatus CFObjectSetPropertyData(const CFObjectWritableProperty& property, ByteView bytes) {
  return Set(property, Value::Data(bytes));
}
OSStatus CFObjectSetPropertyDouble(const CFObjectWritableProperty& property, double number) {
  return Set(property, number);
}
OSStatus CFObjectSetPropertyInt64(const CFObjectWritableProperty& property, int64_t number) {
  return Set(property, number);
}

OSStatus CFObjectSetPropertyV(const CFObjectWritableProperty& property, std::string_view format,
                              FormatArgs args) {
  std::optional<Value> value;
  AP_RETURN_IF_ERROR(CFPropertyListCreateFormattedVAList(value, format, args));
  return CFObjectSetProperty(property.queue, property.function, property.flags, property.name,
                             property.qualifier, value);
}

}  // namespace airplay
