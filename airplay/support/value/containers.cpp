#include "airplay/support/value/containers.h"

#include <algorithm>

#include "airplay/support/base/status_or.h"
#include "airplay/support/value/strings.h"

namespace airplay {
namespace {

// Applies `convert` to an entry. For a missing one it supplies the neutral result, and the status is ours.
template <typename Convert>
auto ConvertEntry(DictionaryView dictionary, const Value& key, OSStatus* err, Convert convert) {
  const Value* value = dictionary.Find(key);
  SetStatus(err, value ? kNoErr : kNotFoundErr);
  return convert(value, value ? err : nullptr);
}

const Value* RequireType(const Value* value, CFTypeID type, OSStatus* err) {
  if (!value) return WithStatus(err, kNotFoundErr, nullptr);
  if (type != CFTypeID::kAny && value->Type() != type) return WithStatus(err, kTypeErr, nullptr);
  return WithStatus(err, kNoErr, value);
}

}  // namespace

std::string CFDictionaryGetCString(DictionaryView dictionary, const Value& key, size_t bufferSize,
                                   OSStatus* err) {
  return ConvertEntry(dictionary, key, err,
                      [&](ValueView value, OSStatus*) { return CFGetCString(value, bufferSize); });
}

std::optional<std::string> CFDictionaryCopyCString(DictionaryView dictionary, const Value& key,
                                                   OSStatus* err) {
  return ConvertEntry(dictionary, key, err, CFCopyCString);
}

int64_t CFDictionaryGetInt64(DictionaryView dictionary, const Value& key, OSStatus* err) {
  return ConvertEntry(dictionary, key, err, CFGetInt64);
}

int64_t CFDictionaryGetInt64Ranged(DictionaryView dictionary, const Value& key, int64_t minimum,
                                   int64_t maximum, OSStatus* err) {
  return ConvertEntry(dictionary, key, err, [&](ValueView value, OSStatus* out) {
    return CFGetInt64Ranged(value, minimum, maximum, out);
  });
}

double CFDictionaryGetDouble(DictionaryView dictionary, const Value& key, OSStatus* err) {
  return ConvertEntry(dictionary, key, err, CFGetDouble);
}

uint64_t CFDictionaryGetHardwareAddress(DictionaryView dictionary, const Value& key, MutableByteView address,
                                        OSStatus* err) {
  return ConvertEntry(dictionary, key, err, [&](ValueView value, OSStatus* out) {
    return CFGetHardwareAddress(value, address, out);
  });
}

ByteView CFDictionaryGetData(DictionaryView dictionary, const Value& key, MutableByteView buffer,
                             OSStatus* err) {
  return ConvertEntry(dictionary, key, err,
                      [&](ValueView value, OSStatus* out) { return CFGetData(value, buffer, out); });
}

ByteView CFDictionaryGetData(DictionaryView dictionary, const Value& key, OSStatus* err) {
  return ConvertEntry(dictionary, key, err,
                      [](ValueView value, OSStatus* out) { return CFGetData(value, out); });
}

std::optional<Bytes> CFDictionaryCopyData(DictionaryView dictionary, const Value& key, OSStatus* err) {
  return ConvertEntry(dictionary, key, err, CFCopyData);
}

std::optional<Value> CFDictionaryCopyCFData(DictionaryView dictionary, const Value& key, OSStatus* err) {
  return ConvertEntry(dictionary, key, err, CFCopyCFData);
}

ByteView CFDictionaryGetOrCopyBytes(DictionaryView dictionary, const Value& key, OSStatus* err) {
  return ConvertEntry(dictionary, key, err, [](ValueView value, OSStatus* out) -> ByteView {
    if (const auto* data = value.As<Bytes>()) return *data;
    if (const auto* text = value.As<std::string>()) return AsBytes(*text);
    return WithStatus(out, kUnsupportedDataErr, ByteView());
  });
}

const Value* CFDictionaryGetTypedValue(DictionaryView dictionary, const Value& key, CFTypeID type,
                                       OSStatus* err) {
  if (!dictionary) return WithStatus(err, kParamErr, nullptr);
  return RequireType(dictionary.Find(key), type, err);
}

OSStatus CFDictionaryGetUUIDEx(DictionaryView dictionary, const Value& key, const UUID* base, UUID* uuid) {
  if (!dictionary) return kParamErr;
  const Value* value = dictionary.Find(key);
  return value ? CFGetUUIDEx(value, base, uuid) : kNotFoundErr;
}

const Value* CFDictionaryGetNestedValue(DictionaryView dictionary, std::initializer_list<Value> keys) {
  const Value* value = nullptr;
  for (const Value& key : keys) {
    value = dictionary.Find(key);
    dictionary = value;
  }
  return value;
}

Array CFDictionaryCopyKeys(const Dictionary& dictionary) {
  Array keys;
  for (const auto& entry : dictionary) keys.push_back(entry.key);
  return keys;
}

const Dictionary& CFDictionaryGetEmpty() {
  static const Dictionary empty;
  return empty;
}

OSStatus CFDictionarySetCString(Dictionary& dictionary, Value key, std::string_view text) {
  auto string = CFStringCreateWithBytes(text);
  if (!string) return kUnknownErr;
  dictionary.Set(std::move(key), std::move(*string));
  return kNoErr;
}

void CFDictionarySetInt64(Dictionary& dictionary, Value key, int64_t number) {
  dictionary.Set(std::move(key), number);
}
void CFDictionarySetDouble(Dictionary& dictionary, Value key, double number) {
  dictionary.Set(std::move(key), number);
}
void CFDictionarySetData(Dictionary& dictionary, Value key, ByteView bytes) {
  dictionary.Set(std::move(key), Value::Data(bytes));
}

OSStatus CFDictionarySetHardwareAddress(Dictionary& dictionary, Value key, ByteView address) {
  OSStatus status = kNoErr;
  if (auto text = CFCreateHardwareAddressString(address, &status))
    dictionary.Set(std::move(key), std::move(*text));
  return status;
}

OSStatus CFDictionarySetUUIDString(Dictionary& dictionary, Value key, ByteView uuid, const UUID* base,
                                   uint32_t flags) {
  OSStatus status = kNoErr;
  if (auto text = CFCreateUUIDString(uuid, base, flags, &status))
    dictionary.Set(std::move(key), std::move(*text));
  return status;
}

void CFDictionaryMergeDictionary(Dictionary& destination, const Dictionary& source) {
  for (const auto& [key, value] : source) destination.Set(key, value);
}

OSStatus CFArrayAppendCString(Array& array, std::string_view text) {
  auto string = CFStringCreateWithBytes(text);
  if (!string) return kUnknownErr;
  array.push_back(std::move(*string));
  return kNoErr;
}

void CFArrayAppendInt64(Array& array, int64_t number) { array.emplace_back(number); }

void CFArrayEnsureCreatedAndAppend(std::optional<Array>& array, Value value) {
  (array ? *array : array.emplace()).push_back(std::move(value));
}

OSStatus CFArrayEnsureCreatedAndAppendCString(std::optional<Array>& array, std::string_view text) {
  return CFArrayAppendCString(array ? *array : array.emplace(), text);
}

const Value* CFArrayGetTypedValueAtIndex(const Array& array, size_t index, CFTypeID type, OSStatus* err) {
  return RequireType(index < array.size() ? &array[index] : nullptr, type, err);
}

Array CFArrayCreateMap(const Array& array, const CFArrayMapper& mapper) {
  Array results;
  for (const Value& element : array) {
    if (auto result = mapper(element)) results.push_back(std::move(*result));
  }
  return results;
}

std::optional<Array> CFArrayCreateDifference(const Array* first, const Array* second) {
  if (!first) return std::nullopt;
  Array difference = *first;
  if (second)
    std::erase_if(difference, [&](const Value& element) { return std::ranges::count(*second, element) > 0; });
  return difference;
}

}  // namespace airplay
