#pragma once

#include <limits>

#include "airplay/support/base/status.h"
#include "airplay/support/value/value.h"

namespace airplay {

// Lenient readings of one value: a sender may give "1", 1, true or one byte of data for the same setting.
// Each returns a neutral result on failure, and none gives kParamErr.

constexpr size_t kNoSizeLimit = std::numeric_limits<size_t>::max();

int64_t CFGetInt64(ValueView value, OSStatus* err = nullptr);

// Outside the range the number is still returned, with kRangeErr.
int64_t CFGetInt64Ranged(ValueView value, int64_t minimum, int64_t maximum, OSStatus* err = nullptr);
double CFGetDouble(ValueView value, OSStatus* err = nullptr);

// As much of the text as fits, with a terminator, in `bufferSize` bytes. Data reads as hex.
std::string CFGetCString(ValueView value, size_t bufferSize = kNoSizeLimit);
std::optional<std::string> CFCopyCString(ValueView value, OSStatus* err = nullptr);

// Fills `address`, whose size is the address length. For 6 or 8 bytes the result is the address as a number.
uint64_t CFGetHardwareAddress(ValueView value, MutableByteView address, OSStatus* err = nullptr);
uint64_t CFGetHardwareAddress(ValueView value, size_t length, OSStatus* err = nullptr);

// Short forms (1, 2 or 4 bytes of data, a number) need a `base`.
OSStatus CFGetUUIDEx(ValueView value, const UUID* base, UUID* uuid);
std::optional<Value> CFCreateUUIDString(ByteView bytes, const UUID* base, uint32_t flags,
                                        OSStatus* err = nullptr);

// Copies what fits, silently, and returns that part of `buffer`. Text is read as hex.
ByteView CFGetData(ValueView value, MutableByteView buffer, OSStatus* err = nullptr);

// Lends a data value's own bytes, whole. Text gives no bytes here; use CFCopyData for that.
ByteView CFGetData(ValueView value, OSStatus* err = nullptr);
std::optional<Bytes> CFCopyData(ValueView value, OSStatus* err = nullptr);
std::optional<Value> CFCopyCFData(ValueView value, OSStatus* err = nullptr);

// The text form of a 6- or 8-byte address; kSizeErr for another length.
std::optional<Value> CFCreateHardwareAddressString(ByteView address, OSStatus* err = nullptr);

inline Value CFNumberCreateInt64(int64_t number) { return number; }

// A shared number for 0 to 31, else null.
const Value* CFNumberGetObject(uint32_t number);

}  // namespace airplay
