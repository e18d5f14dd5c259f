/*
 * Turns values into binary property-list bytes and back, and moves those bytes through paths or
 * open FILE streams. Reading first collects all the bytes and then hands them to Parse; writing
 * first runs Serialize and then picks its destination. The calls share no state, and failures come
 * back as an OSStatus, either returned or stored through `err`.
 */
#include "airplay/support/value/plist_file.h"

#include "airplay/support/base/data_buffer.h"
#include "airplay/support/base/status_or.h"
#include "airplay/support/value/binary_plist.h"
#include "utility/file.h"

namespace airplay {
namespace {

constexpr mode_t kOwnerOnly = 0600;

std::optional<Value> Parse(ByteView bytes, OSStatus* err) {
  auto value = DecodeBinaryPlist(bytes);
  SetStatus(err, value ? kNoErr : kFormatErr);
  return value;
}

// With "raw-", a string or data comes back byte for byte, and the rest of the name is not looked
// at. Other values only lose the prefix, so a dictionary under "raw-binary1" is encoded as
// "binary1". A name that is still unknown gives nullopt.
std::optional<Bytes> Serialize(const Value& value, std::string_view format) {
  constexpr std::string_view kRaw = "raw-";
  if (format.starts_with(kRaw)) {
    if (const auto* text = value.As<std::string>()) return ToBytes(AsBytes(*text));
    if (const auto* data = value.As<Bytes>()) return *data;
    format.remove_prefix(kRaw.size());
  }
  return format == "binary1" ? std::optional(EncodeBinaryPlist(value)) : std::nullopt;
}

}  // namespace

std::optional<Value> CFCreateWithPlistBytes(ByteView bytes, CFTypeID type, OSStatus* err) {
  if (bytes.empty()) {
    if (type == CFTypeID::kDictionary) return WithStatus(err, kNoErr, Dictionary());
    if (type == CFTypeID::kArray) return WithStatus(err, kNoErr, Array());
    return WithStatus(err, kUnsupportedDataErr, std::nullopt);
  }
  auto value = Parse(bytes, err);
  // Parse has already reported kNoErr by now, so a mismatch has to replace that status as well as
  // drop the value.
  if (value && type != CFTypeID::kAny && value->Type() != type)
    return WithStatus(err, kTypeErr, std::nullopt);
  return value;
}

OSStatus CFPropertyListCreateBytes(const Value& value, CFPropertyListFormat format, Bytes& bytes) {
  if (format != kCFPropertyListBinaryFormat_v1_0) return kUnknownErr;
  bytes = EncodeBinaryPlist(value);
  return kNoErr;
}

std::optional<Bytes> CFDataCreateWithANSIFile(FILE* file, OSStatus* err) {
  DataBuffer buffer;
  if (const OSStatus status = DataBuffer_AppendANSIFile(buffer, file))
    return WithStatus(err, status, std::nullopt);
  return WithStatus(err, kNoErr, DataBuffer_Disown(buffer));
}

std::optional<Bytes> CFDataCreateWithFilePath(const std::string& path, OSStatus* err) {
  const auto contents = orvik::ReadFile(path);
  if (!contents) return WithStatus(err, ErrnoStatus(), std::nullopt);
  return WithStatus(err, kNoErr, ToBytes(AsBytes(*contents)));
}

OSStatus CFPropertyListCreateFromANSIFile(FILE* file, Value& value) {
  OSStatus status = kNoErr;
  const auto bytes = CFDataCreateWithANSIFile(file, &status);
  // `value` is assigned only after a successful parse, so a failure leaves the caller's old value
  // in place.
  if (auto parsed = bytes ? Parse(*bytes, &status) : std::nullopt) value = std::move(*parsed);
  return status;
}

std::optional<Value> CFPropertyListCreateFromFilePath(const std::string& path, OSStatus* err) {
  const auto bytes = CFDataCreateWithFilePath(path, err);
  return bytes ? Parse(*bytes, err) : std::nullopt;
}

OSStatus CFPropertyListWriteToFilePathEx(const Value& value, std::string_view format, const std::string& path,
                                         FILE* file) {
  const auto bytes = Serialize(value, format);
  if (!bytes) return kUnsupportedErr;
  // fwrite gets one item of the full size, so a result of 1 means that all bytes were accepted. An
  // item of zero bytes would return 0, hence the separate test for empty. The stream is neither
  // flushed nor closed here.
  if (file)
    return bytes->empty() || fwrite(bytes->data(), bytes->size(), 1, file) == 1 ? kNoErr : ErrnoStatus();
  if (path.empty()) return kPathErr;
  return orvik::ReplaceFile(path, *bytes, kOwnerOnly) ? kNoErr : ErrnoStatus();
}

OSStatus CFPropertyListWriteToFilePath(const Value& value, std::string_view format, const std::string& path) {
  return CFPropertyListWriteToFilePathEx(value, format, path, nullptr);
}

OSStatus CFPropertyListWriteToANSIFile(const Value& value, std::string_view format, FILE* file) {
  // If `file` is null, the empty path is reached and the result is kPathErr.
  return CFPropertyListWriteToFilePathEx(value, format, {}, file);
}

}  // namespace airplay
