#pragma once

#include <cstdio>

#include "airplay/support/base/status.h"
#include "airplay/support/value/value.h"

namespace airplay {

// Property lists to and from bytes and files. The binary form is the only one.

enum CFPropertyListFormat { kCFPropertyListBinaryFormat_v1_0 = 200 };

// No bytes give an empty dictionary or array when that is the type asked for.
std::optional<Value> CFCreateWithPlistBytes(ByteView bytes, CFTypeID type, OSStatus* err = nullptr);
OSStatus CFPropertyListCreateBytes(const Value& value, CFPropertyListFormat format, Bytes& bytes);

std::optional<Bytes> CFDataCreateWithANSIFile(FILE* file, OSStatus* err = nullptr);
std::optional<Bytes> CFDataCreateWithFilePath(const std::string& path, OSStatus* err = nullptr);
OSStatus CFPropertyListCreateFromANSIFile(FILE* file, Value& value);
std::optional<Value> CFPropertyListCreateFromFilePath(const std::string& path, OSStatus* err = nullptr);

// `format` is "binary1", or "raw-" and such a name to write a string or data as it is. An open `file` wins
// over `path`. A path is replaced atomically and left readable by its owner only: these files hold keys and
// passwords.
OSStatus CFPropertyListWriteToFilePathEx(const Value& value, std::string_view format, const std::string& path,
                                         FILE* file);
OSStatus CFPropertyListWriteToFilePath(const Value& value, std::string_view format, const std::string& path);
OSStatus CFPropertyListWriteToANSIFile(const Value& value, std::string_view format, FILE* file);

}  // namespace airplay
