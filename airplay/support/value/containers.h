#pragma once

#include <functional>

#include "airplay/support/value/conversions.h"

namespace airplay {

// The conversions of conversions.h applied to an entry. A missing dictionary or key gives kNotFoundErr.

std::string CFDictionaryGetCString(DictionaryView dictionary, const Value& key,
                                   size_t bufferSize = kNoSizeLimit, OSStatus* err = nullptr);
std::optional<std::string> CFDictionaryCopyCString(DictionaryView dictionary, const Value& key,
                                                   OSStatus* err = nullptr);
int64_t CFDictionaryGetInt64(DictionaryView dictionary, const Value& key, OSStatus* err = nullptr);
int64_t CFDictionaryGetInt64Ranged(DictionaryView dictionary, const Value& key, int64_t minimum,
                                   int64_t maximum, OSStatus* err = nullptr);
double CFDictionaryGetDouble(DictionaryView dictionary, const Value& key, OSStatus* err = nullptr);
uint64_t CFDictionaryGetHardwareAddress(DictionaryView dictionary, const Value& key, MutableByteView address,
                                        OSStatus* err = nullptr);
ByteView CFDictionaryGetData(DictionaryView dictionary, const Value& key, MutableByteView buffer,
                             OSStatus* err = nullptr);
ByteView CFDictionaryGetData(DictionaryView dictionary, const Value& key, OSStatus* err = nullptr);
std::optional<Bytes> CFDictionaryCopyData(DictionaryView dictionary, const Value& key,
                                          OSStatus* err = nullptr);
std::optional<Value> CFDictionaryCopyCFData(DictionaryView dictionary, const Value& key,
                                            OSStatus* err = nullptr);

// Lends the bytes of data, or the UTF-8 of a string.
ByteView CFDictionaryGetOrCopyBytes(DictionaryView dictionary, const Value& key, OSStatus* err = nullptr);

// For these two a missing dictionary is kParamErr.
const Value* CFDictionaryGetTypedValue(DictionaryView dictionary, const Value& key, CFTypeID type,
                                       OSStatus* err = nullptr);
OSStatus CFDictionaryGetUUIDEx(DictionaryView dictionary, const Value& key, const UUID* base, UUID* uuid);

const Value* CFDictionaryGetNestedValue(DictionaryView dictionary, std::initializer_list<Value> keys);
Array CFDictionaryCopyKeys(const Dictionary& dictionary);
const Dictionary& CFDictionaryGetEmpty();

// kUnknownErr for a text that is not UTF-8.
OSStatus CFDictionarySetCString(Dictionary& dictionary, Value key, std::string_view text);
void CFDictionarySetInt64(Dictionary& dictionary, Value key, int64_t number);
void CFDictionarySetDouble(Dictionary& dictionary, Value key, double number);
void CFDictionarySetData(Dictionary& dictionary, Value key, ByteView bytes);
OSStatus CFDictionarySetHardwareAddress(Dictionary& dictionary, Value key, ByteView address);
OSStatus CFDictionarySetUUIDString(Dictionary& dictionary, Value key, ByteView uuid,
                                   const UUID* base = nullptr, uint32_t flags = 0);
void CFDictionaryMergeDictionary(Dictionary& destination, const Dictionary& source);

template <typename Number>
requires std::is_arithmetic_v<Number>
void CFDictionarySetNumber(Dictionary& dictionary, Value key, Number number) {
  dictionary.Set(std::move(key), number);
}

OSStatus CFArrayAppendCString(Array& array, std::string_view text);
void CFArrayAppendInt64(Array& array, int64_t number);
void CFArrayEnsureCreatedAndAppend(std::optional<Array>& array, Value value);
OSStatus CFArrayEnsureCreatedAndAppendCString(std::optional<Array>& array, std::string_view text);
const Value* CFArrayGetTypedValueAtIndex(const Array& array, size_t index, CFTypeID type,
                                         OSStatus* err = nullptr);

// Returns the element's replacement, or none to drop it.
using CFArrayMapper = std::function<std::optional<Value>(const Value&)>;
Array CFArrayCreateMap(const Array& array, const CFArrayMapper& mapper);

// The elements of `first` that `second` lacks.
std::optional<Array> CFArrayCreateDifference(const Array* first, const Array* second);

}  // namespace airplay
